#pragma once

#include <string_view>

// One line on standard error, named as the launcher's.
void printIdleLine(std::string_view text);
