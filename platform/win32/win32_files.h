#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The file system in UTF-16 paths, so that any folder name works.
namespace Win32Files {

// The folder that holds the running executable, without a trailing separator except at a
// drive's root.
std::wstring programDirectory();
// Up to `limit` bytes from the start of the file; nothing when the path names no regular file
// or it cannot be read.
std::optional<std::string> readStart(const std::wstring &path, std::size_t limit);
// Replaces the file with the bytes in one step: a new file beside it, flushed to the disk and
// then moved over it, so that the file is at every moment either all old or all new. Empty on
// success, else the system's reason.
std::wstring replace(const std::wstring &path, std::string_view contents);

} // namespace Win32Files
