/*
 * Finds the program's folder, reads files in pieces and replaces them whole. Reading reuses one 64
 * KiB buffer, so the memory it takes does not grow with the file. Replacing writes to the path
 * with ".new" added and moves that over the old file only once it is flushed and closed.
 * FileHandle closes what is still open on every way out.
 */
#include "win32_files.h"

#include "system_error.h"

#include <windows.h>

namespace {

// Enough to take a long line in few reads.
constexpr std::size_t ReadPieceSize = 64 * 1024;

bool isFolder(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A file that the system reports as one. What it cannot even report, as Wine a socket, is none.
bool isFile(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES
            && !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

// Closes the handle when it goes out of scope.
class FileHandle
{
public:
    explicit FileHandle(HANDLE handle)
        : m_handle(handle)
    { }
    ~FileHandle() { close(); }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    bool close()
    {
        // A handle closed before counts as closed, so the destructor may follow an explicit
        // close().
        const bool closed = !isValid() || CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE m_handle;
};

bool writeAll(HANDLE file, std::string_view contents)
{
    while (!contents.empty()) {
        DWORD written = 0;
        // One write may take only part of the bytes; the rest goes in the next round. Taking none
        // counts as failure, or the loop could run forever.
        if (!WriteFile(file, contents.data(), DWORD(contents.size()), &written, nullptr)
            || written == 0)
            return false;
        contents.remove_prefix(written);
    }
    return true;
}

} // namespace

namespace Win32Files {

std::wstring programDirectory()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        // The length leaves out the terminating null, so a path that fits is shorter than the
        // buffer; a cut one fills it, and 260 characters grow to 520.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // Cut short: long paths can reach 32767 characters.
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return path;
    // "C:\velmora.scr" lives in "C:\", not in "C:".
    const bool driveRoot = separator == 2 && path[1] == L':';
    path.resize(driveRoot ? separator + 1 : separator);
    return path;
}

FileRead read(const std::wstring &path, const std::function<bool(std::string_view)> &take)
{
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A file that exists but cannot be opened is a failure; a missing path or a folder is no file.
    if (!file.isValid())
        return isFile(path) ? FileRead::Failed : FileRead::NoFile;
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        return FileRead::NoFile;
    std::string piece(ReadPieceSize, '\0');
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), piece.data(), DWORD(piece.size()), &read, nullptr))
            return FileRead::Failed;
        // Zero bytes mark the end, so an empty file never reaches take.
        if (read == 0 || !take(std::string_view(piece.data(), read)))
            return FileRead::Read;
    }
}

std::wstring replace(const std::wstring &path, std::string_view contents)
{
    if (isFolder(path))
        return L"it is a folder, not a file";
    const std::wstring temporary = path + L".new";
    FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isValid())
        return systemErrorText(GetLastError());
    // The order matters: the handle shares nothing, so the move would fail while it is open. The
    // first step that fails skips the rest and leaves the old file alone.
    const bool written = writeAll(file.get(), contents) && FlushFileBuffers(file.get())
            && file.close()
            && MoveFileExW(temporary.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (written)
        return {};
    // Fetched first, since closing and deleting can overwrite it. The file must be closed before
    // it can be deleted.
    const DWORD error = GetLastError();
    file.close();
    DeleteFileW(temporary.c_str());
    return systemErrorText(error);
}

} // namespace Win32Files
