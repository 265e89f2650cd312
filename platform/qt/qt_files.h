#pragma once

#include "platform.h"

#include <functional>
#include <string>
#include <string_view>

// The file services on Qt and the standard library's file system.
namespace QtFiles {

FileRead read(const std::string &path, const std::function<bool(std::string_view)> &take);
std::string replace(const std::string &path, std::string_view bytes);

} // namespace QtFiles
