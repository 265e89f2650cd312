/*
 * Runs one saver process at a time for the launcher: start spawns it and opens a pidfd, the loop
 * calls dispatch when that is readable, and reap collects the exit and tells the listener. Every
 * way out goes through reap, which puts the pid, the pidfd and the kill timer back to their unset
 * values.
 */
#include "saver_child.h"

#include "spawned_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

SaverChild::SaverChild(EventLoop &loop, std::string program, std::string argument,
                       std::function<void(std::chrono::steady_clock::duration)> ended)
    : m_loop(loop)
    , m_program(std::move(program))
    , m_argument(std::move(argument))
    , m_ended(std::move(ended))
{ }

SaverChild::~SaverChild()
{
    // Whoever listened is going too.
    m_ended = nullptr;
    m_loop.cancelTimer(m_kill);
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        // Options of 0 make this wait block, which is short after SIGKILL.
        reap(0);
    }
}

bool SaverChild::start(std::string *error)
{
    // The saver must hear the termination signals.
    char *arguments[] = {m_program.data(), m_argument.data(), nullptr};
    pid_t pid = -1;
    const int failed = spawnProgram(&pid, m_program.c_str(), arguments, false);
    if (failed != 0) {
        *error = "cannot start " + m_program + ": " + std::strerror(failed);
        return false;
    }
    m_pid = pid;
    m_startedAt = std::chrono::steady_clock::now();
    m_pidfd = openProcessDescriptor(pid);
    if (m_pidfd < 0) {
        *error = std::string("cannot watch the saver: ") + std::strerror(errno);
        // Nothing would hear it end; nor was it started, as far as the listener knows.
        const auto ended = std::exchange(m_ended, nullptr);
        ::kill(m_pid, SIGKILL);
        reap(0);
        m_ended = ended;
        return false;
    }
    return true;
}

bool SaverChild::stop()
{
    if (m_pid <= 0)
        return false;
    // A running timer marks a stop under way, so a second call neither signals again nor extends
    // the grace.
    if (m_kill)
        return true;
    ::kill(m_pid, SIGTERM);
    // One that does not end (stopped, or hung) is not waited for for ever.
    m_kill = m_loop.startTimer(std::chrono::duration_cast<std::chrono::milliseconds>(StopGrace),
                               [this] {
                                   m_kill = 0;
                                   ::kill(m_pid, SIGKILL);
                               });
    return true;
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
    // With WNOHANG, 0 means the child still runs; a wait that failed for another reason than EINTR
    // counts as ended.
    if (result == 0)
        return;
    m_pid = -1;
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = -1;
    // Once reaped, the pid may go to another process, which a late SIGKILL must not hit.
    m_loop.cancelTimer(std::exchange(m_kill, 0));
    if (m_ended)
        m_ended(std::chrono::steady_clock::now() - m_startedAt);
}
