#pragma once

#include <string>

// The program's lines on standard error.
namespace StandardError {

// A message that has no window to go to, named as the program's.
void print(const std::string &text);
// A line only when standard error is a terminal, where a person reads it; a launcher's log gets
// nothing.
void printForTerminal(const std::string &line);

} // namespace StandardError
