#include "instance_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opened for reading only, never written or truncated: the lock is the kernel's, not the
// file's. Non-blocking and no terminal, so that whatever else stands there cannot hold up the
// start or take the process over.
int openForLocking(const std::string &path, bool create)
{
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    return ::open(path.c_str(), create ? flags | O_CREAT : flags, 0600);
}

bool lockAtOnce(int descriptor)
{
    int locked;
    do
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    return locked == 0;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool stillAtPath(int descriptor, const std::string &path)
{
    struct stat opened, named;
    return ::fstat(descriptor, &opened) == 0 && ::lstat(path.c_str(), &named) == 0
            && sameFile(opened, named);
}

// Empty when the file opened is one that counts.
std::string refusalOf(int descriptor, uid_t owner)
{
    struct stat file;
    if (::fstat(descriptor, &file) != 0)
        return "cannot be examined";
    if (!S_ISREG(file.st_mode))
        return "is no regular file";
    if (file.st_uid != owner)
        return "belongs to another user than the compositor's";
    // Else another user could hold it.
    if (file.st_mode & (S_IRWXG | S_IRWXO))
        return "may be opened by other users";
    return {};
}

} // namespace

InstanceLock::InstanceLock(const std::string &path, uid_t owner)
    : m_path(path)
{
    // The holder removes the file as it ends, so the file just locked may be gone from the path;
    // then the claim is on the file now there.
    constexpr int Attempts = 8;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        m_descriptor = openForLocking(path, ::geteuid() == owner);
        if (m_descriptor < 0) {
            if (errno == ELOOP)
                m_refusal = "is a symbolic link";
            // A directory, or a socket, which cannot be opened at all.
            else if (errno == EISDIR || errno == ENXIO)
                m_refusal = "is no regular file";
            return;
        }
        m_refusal = refusalOf(m_descriptor, owner);
        const bool locked = m_refusal.empty() && lockAtOnce(m_descriptor);
        if (locked && stillAtPath(m_descriptor, path))
            return;
        m_heldElsewhere = m_refusal.empty() && !locked && errno == EWOULDBLOCK;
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
    // Removed while still held, so that no one can lock it in between; and only while it is
    // still the file at the path.
    if (stillAtPath(m_descriptor, m_path))
        ::unlink(m_path.c_str());
    ::close(m_descriptor);
}
