#pragma once

#include <string_view>

// True when another process in this Windows session has already claimed the name; otherwise
// this process claims it. The claim is a named mutex that the system lets go of when the
// process ends, however it ends, so a killed instance leaves nothing behind.
bool earlierInstanceInSession(std::wstring_view name);
