#include "saver_child.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Far longer than a saver takes to put the pointer back and end.
constexpr int StopMilliseconds = 5000;

} // namespace

SaverChild::SaverChild(std::string program, std::string argument, std::function<void()> ended)
    : m_program(std::move(program))
    , m_argument(std::move(argument))
    , m_ended(std::move(ended))
{ }

SaverChild::~SaverChild()
{
    // Whoever listened is going too.
    m_ended = nullptr;
    stop();
}

bool SaverChild::start(std::string *error)
{
    // None of the termination signals blocked, whatever the launcher's own mask: the saver
    // must hear them. Those the launcher catches are back to their defaults after exec.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char *arguments[] = {m_program.data(), m_argument.data(), nullptr};
    pid_t pid = -1;
    const int failed
            = ::posix_spawn(&pid, m_program.c_str(), nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        *error = "cannot start " + m_program + ": " + std::strerror(failed);
        return false;
    }
    m_pid = pid;
    // Through syscall: glibc 2.36's header declares pidfd_open without C linkage for C++.
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (m_pidfd < 0) {
        *error = std::string("cannot watch the saver: ") + std::strerror(errno);
        stop();
        return false;
    }
    return true;
}

void SaverChild::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // One that does not end (stopped, or hung) is not waited for for ever, nor one that cannot
    // be watched.
    pollfd exit {m_pidfd, POLLIN, 0};
    if (m_pidfd < 0 || ::poll(&exit, 1, StopMilliseconds) == 0)
        ::kill(m_pid, SIGKILL);
    reap(0);
}

void SaverChild::dispatch(bool readable)
{
    if (readable)
        reap(WNOHANG);
}

void SaverChild::reap(int options)
{
    int status = 0;
    pid_t result;
    while ((result = ::waitpid(m_pid, &status, options)) < 0 && errno == EINTR) { }
    if (result == 0)
        return;
    m_pid = -1;
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = -1;
    if (m_ended)
        m_ended();
}
