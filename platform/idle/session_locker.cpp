/*
 * Locks the session through the lock command where one is configured, else through logind, and
 * reports failure at once where there is neither.
 */
#include "session_locker.h"

#include "idle_messages.h"
#include "logind_session.h"

SessionLocker::SessionLocker(EventLoop &loop, std::vector<std::string> command,
                             LogindSession *logind, std::function<void()> commandEnded)
    : m_logind(logind)
{
    if (!command.empty())
        m_command.emplace(loop, std::move(command), std::move(commandEnded));
}

void SessionLocker::lock(Locked locked)
{
    if (m_command) {
        // A command already running counts as locked; the short circuit keeps it from being
        // started again.
        locked(m_command->isRunning() || m_command->start());
    } else if (m_logind) {
        m_logind->lock(std::move(locked));
    } else {
        printIdleLine("cannot lock the session: there is no system bus to ask logind on, and no "
                      "--lock-command");
        locked(false);
    }
}
