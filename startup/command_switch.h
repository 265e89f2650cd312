#pragma once

#include <string_view>

enum class CommandSwitch { Setup, Show, Preview, Invalid };

// The first two characters of the argument text (UTF-8), the letter compared without regard to
// case and nothing more: "/c:512" is setup, while " /s", "-s" and "/ſ" are invalid.
CommandSwitch parseSwitch(std::string_view argumentText);
