#pragma once

#include "event_loop.h"
#include "idle_options.h"
#include "inhibitor.h"
#include "lock_after_saver.h"
#include "logind_session.h"
#include "session_locker.h"

#include <memory>
#include <optional>
#include <string>

class IdleLauncher;

// What the launcher hears of the session from logind and from its lock command, and how it
// locks it. The system's sleep and the session's lock end a saver that shows, a resume counts
// idleness afresh, and while an idle inhibitor is held, the session is locked or the lock
// command runs, no saver starts. The same lock serves --lock-after and the D-Bus service's Lock.
class SessionWatch : public Inhibitor, public LogindSession::Listener
{
public:
    SessionWatch(EventLoop &loop, IdleLauncher &launcher, const IdleOptions &options);

    // Empty where logind may be heard; else the one line that says why not.
    const std::string &withoutLogind() const { return m_withoutLogind; }

    void ask(Answered answered) override;
    void cancel() override { }
    void describe(std::vector<InhibitorState> &into) const override;

    void systemSleeps() override;
    void systemResumed() override;
    void sessionLocked() override;
    void logindHoldMayHaveEnded() override;

private:
    void saverChanged(bool shows);
    void lock();

    IdleLauncher &m_launcher;
    std::string m_withoutLogind;
    std::unique_ptr<LogindSession> m_logind;
    SessionLocker m_locker;
    std::optional<LockAfterSaver> m_lockAfter;
    const std::string m_lockProgram;
};
