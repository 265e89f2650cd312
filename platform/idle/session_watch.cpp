/*
 * Joins the news from logind and the lock command to the launcher. Sleep and a session lock end
 * the saver, a resume counts as user activity, and the end of a hold has the launcher told. The
 * other way round, a saver's start and end are passed to logind and to the lock after the saver.
 */
#include "session_watch.h"

#include "idle_launcher.h"

// Members are initialised in the order the header declares them: m_withoutLogind has to exist
// before open() gets its address, and m_logind before its pointer goes to m_locker.
SessionWatch::SessionWatch(EventLoop &loop, IdleLauncher &launcher, const IdleOptions &options)
    : m_launcher(launcher)
    , m_logind(LogindSession::open(loop, *this, &m_withoutLogind))
    , m_locker(loop, options.lockCommand, m_logind.get(),
               [this] { m_launcher.inhibitionMayHaveEnded(); })
    , m_lockProgram(options.lockCommand.empty() ? std::string() : options.lockCommand.front())
{
    if (options.lockAfter)
        m_lockAfter.emplace(loop, *options.lockAfter, m_locker, [this] { m_launcher.endSaver(); });
    m_launcher.addInhibitor(*this);
    m_launcher.watchSaver([this](bool shows) { saverChanged(shows); });
    // Where nothing can lock, the D-Bus service says it is not supported.
    if (m_logind || !options.lockCommand.empty())
        m_launcher.onLockRequest([this] { lock(); });
}

void SessionWatch::ask(Answered answered)
{
    // All of it told by logind and the lock command as it changes: known here already.
    answered((m_logind && m_logind->holdsOff()) || m_locker.commandRuns());
}

void SessionWatch::describe(std::vector<InhibitorState> &into) const
{
    using Holds = InhibitorState::Holds;
    if (m_logind) {
        const std::vector<LogindSession::IdleInhibitor> &held = m_logind->idleInhibitors();
        for (const LogindSession::IdleInhibitor &inhibitor : held)
            into.push_back({"logind", inhibitor.who, inhibitor.why, Holds::Yes});
        // With no inhibitor to name, one general row stands in, and idleBlocked() decides whether
        // it holds.
        if (held.empty())
            into.push_back({"logind",
                            "idle inhibitors (systemd-inhibit --what=idle)",
                            {},
                            m_logind->idleBlocked() ? Holds::Yes : Holds::No});
        into.push_back(
                {"logind", "the session's lock", {}, m_logind->locked() ? Holds::Yes : Holds::No});
    }
    if (!m_lockProgram.empty())
        into.push_back({"the lock command",
                        m_lockProgram,
                        {},
                        m_locker.commandRuns() ? Holds::Yes : Holds::No});
}

void SessionWatch::systemSleeps()
{
    m_launcher.endSaver();
}

void SessionWatch::systemResumed()
{
    m_launcher.simulateUserActivity();
}

void SessionWatch::sessionLocked()
{
    m_launcher.endSaver();
}

void SessionWatch::logindHoldMayHaveEnded()
{
    m_launcher.inhibitionMayHaveEnded();
}

void SessionWatch::saverChanged(bool shows)
{
    if (m_logind)
        m_logind->saverShows(shows);
    if (m_lockAfter)
        m_lockAfter->saverChanged(shows);
}

void SessionWatch::lock()
{
    // The saver ends only once the lock is reported as done or started; after a failure it keeps
    // showing.
    m_locker.lock([this](bool locked) {
        if (locked)
            m_launcher.endSaver();
    });
}
