#pragma once

#include <string>

// The system's own words for an error code (GetLastError), without the full stop and line end
// that it puts after them, so that the text can go inside a sentence.
std::wstring systemErrorText(unsigned long code);
