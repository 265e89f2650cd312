/*
 * Runs a program and follows it to its end: start() spawns it and opens a pidfd, which the loop
 * watches through descriptor(), and dispatch() reaps it, reports a failure and calls m_ended.
 * While a run is watched both m_pid and m_pidfd are set; its end puts both back to -1.
 */
#include "lock_command.h"

#include "idle_messages.h"
#include "spawned_process.h"

#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

LockCommand::LockCommand(EventLoop &loop, std::vector<std::string> words,
                         std::function<void()> ended)
    : m_loop(loop)
    , m_words(std::move(words))
    , m_ended(std::move(ended))
{
    m_loop.add(*this);
}

LockCommand::~LockCommand()
{
    m_loop.remove(*this);
    // Left running: it is the session's lock. Once the launcher has gone, init reaps it.
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

bool LockCommand::start()
{
    std::vector<char *> arguments;
    for (std::string &word : m_words)
        arguments.push_back(word.data());
    // The null pointer marks the end of the list. The others point into m_words, whose strings
    // must stay as they are until the spawn returns.
    arguments.push_back(nullptr);
    pid_t pid = -1;
    const int failed = spawnProgram(&pid, arguments[0], arguments.data(), true);
    if (failed != 0) {
        printIdleLine("cannot run the lock command " + m_words[0] + ": " + std::strerror(failed));
        return false;
    }
    m_pid = pid;
    m_pidfd = openProcessDescriptor(pid);
    if (m_pidfd < 0) {
        // Taken as ended, so that it holds nothing off for ever; it stays unreaped.
        printIdleLine(std::string("cannot watch the lock command, which runs on: ")
                      + std::strerror(errno));
        m_pid = -1;
    }
    return true;
}

void LockCommand::dispatch(bool readable)
{
    int status = 0;
    // WNOHANG keeps the loop from blocking: while the program still runs waitpid gives 0, and
    // nothing changes.
    if (!readable || m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) != m_pid)
        return;
    m_pid = -1;
    ::close(m_pidfd);
    m_pidfd = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        printIdleLine("the lock command " + m_words[0] + " ended with status "
                      + std::to_string(WEXITSTATUS(status)));
    else if (WIFSIGNALED(status))
        printIdleLine("the lock command " + m_words[0] + " was ended by signal "
                      + std::to_string(WTERMSIG(status)));
    if (m_ended)
        m_ended();
}
