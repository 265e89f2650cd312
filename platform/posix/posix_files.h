#pragma once

#include "platform.h"

#include <functional>
#include <string>
#include <string_view>

// The Platform's file services on POSIX calls alone. Paths are bytes as the system gives them,
// never converted to text on the way, so that a folder name in any encoding reaches the file.
namespace PosixFiles {

constexpr char PathSeparator = '/';

// Empty when the system does not say where the executable is.
std::string programDirectory();
FileRead read(const std::string &path, const std::function<bool(std::string_view)> &take);
std::string replace(const std::string &path, std::string_view bytes);

} // namespace PosixFiles
