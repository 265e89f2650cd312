#pragma once

#include "platform.h"

#include <functional>
#include <string>
#include <string_view>

// The file system in UTF-16 paths, so that any folder name works.
namespace Win32Files {

// The folder that holds the running executable, without a trailing separator except at a
// drive's root.
std::wstring programDirectory();
// Gives the file's bytes to take, piece by piece, until take returns false. Only a file on a
// disk counts: nothing there, a folder or a device is no file.
FileRead read(const std::wstring &path, const std::function<bool(std::string_view)> &take);
// Replaces the file with the bytes in one step: a new file beside it, flushed to the disk and
// then moved over it, so that the file is at every moment either all old or all new. Empty on
// success, else the reason. A folder in the file's place takes no save.
std::wstring replace(const std::wstring &path, std::string_view contents);

} // namespace Win32Files
