/*
 * Closes owned descriptors, puts a file's mode into words for messages, and finds out by a trial
 * duplication whether the process can still open a descriptor.
 */
#include "descriptor.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

Descriptor::~Descriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::string Descriptor::close()
{
    const int descriptor = m_descriptor;
    // Given up before the close, so that the destructor cannot close a number that may since have
    // been reused.
    m_descriptor = -1;
    return ::close(descriptor) == 0 ? std::string() : std::strerror(errno);
}

std::string describeFileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    return "something other than a file";
}

std::string descriptorLimitReached()
{
    const int spare = ::dup(STDERR_FILENO);
    if (spare >= 0) {
        ::close(spare);
        return {};
    }
    rlimit limit = {};
    // The errno is still dup's; a failure other than EMFILE is not the process's limit.
    if (errno != EMFILE || ::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return {};
    return "the limit of open files (" + std::to_string(limit.rlim_cur)
            + ") leaves no descriptor to connect with";
}
