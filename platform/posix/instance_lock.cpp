#include "instance_lock.h"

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
