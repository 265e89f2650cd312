#pragma once

#include "event_loop.h"
#include "lock_command.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class LogindSession;

// How the launcher locks the session, after the saver and when a program asks it to: through
// the lock command where one was given, else through logind's Lock of the session, which GNOME,
// Plasma, xss-lock and swayidle's lock hook answer.
class SessionLocker
{
public:
    // Whether the session was locked, or the locker at least started.
    using Locked = std::function<void(bool locked)>;

    // `logind` may be null, where the system bus is missing; `commandEnded` runs when the lock
    // command has ended.
    SessionLocker(EventLoop &loop, std::vector<std::string> command, LogindSession *logind,
                  std::function<void()> commandEnded);

    // `locked` runs once, from the loop or before this returns. A lock command that still runs
    // is not started a second time.
    void lock(Locked locked);
    // While the lock command runs, the session counts as locked.
    bool commandRuns() const { return m_command && m_command->isRunning(); }

private:
    LogindSession *m_logind;
    std::optional<LockCommand> m_command;
};
