#pragma once

#include <string>
#include <string_view>

// The core's text is UTF-8; the Windows API's is UTF-16.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);
