#include "instance_lock.h"

#ifdef _WIN32
#include <windows.h>

// Windows drops a process's locks when the process ends, as a Unix kernel does.
InstanceLock::InstanceLock(const std::string &path)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    OVERLAPPED whole = {};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        m_handle = file;
        return;
    }
    m_heldElsewhere = GetLastError() == ERROR_LOCK_VIOLATION;
    CloseHandle(file);
}

InstanceLock::~InstanceLock()
{
    if (m_handle)
        CloseHandle(m_handle);
}

#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opened for reading only, never written or truncated: the lock is the kernel's, not the
// file's. Non-blocking, so that a FIFO in its place cannot hold up the start.
int openForLocking(const std::string &path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
    if (descriptor >= 0 || errno != EISDIR)
        return descriptor;
    // A directory takes a lock as well as a file does.
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool lockAtOnce(int descriptor)
{
    int locked;
    do
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    return locked == 0;
}

bool stillAtPath(int descriptor, const std::string &path)
{
    struct stat opened, named;
    return ::fstat(descriptor, &opened) == 0 && ::stat(path.c_str(), &named) == 0
            && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

InstanceLock::InstanceLock(const std::string &path)
    : m_path(path)
{
    // The holder removes the file as it ends, so the file just locked may be gone from the path;
    // then the claim is on the file now there.
    constexpr int Attempts = 8;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        m_descriptor = openForLocking(path);
        if (m_descriptor < 0)
            return;
        const bool locked = lockAtOnce(m_descriptor);
        if (locked && stillAtPath(m_descriptor, path))
            return;
        m_heldElsewhere = !locked && errno == EWOULDBLOCK;
        ::close(m_descriptor);
        m_descriptor = -1;
        if (!locked)
            return;
    }
}

InstanceLock::~InstanceLock()
{
    if (m_descriptor < 0)
        return;
    // Removed while still held, so that no one can lock it in between. A directory in its place
    // is not ours to remove, and stays.
    ::unlink(m_path.c_str());
    ::close(m_descriptor);
}

#endif
