#include "idle_launcher.h"

#include "idle_exit_status.h"
#include "idle_messages.h"

#include <algorithm>

namespace {

IdleClock::TimePoint now()
{
    return std::chrono::steady_clock::now();
}

} // namespace

IdleLauncher::IdleLauncher(EventLoop &loop, const std::string &saverProgram,
                           std::chrono::seconds timeout)
    : m_loop(loop)
    , m_clock(timeout)
    , m_saver(saverProgram, "/S", [this] { saverEnded(); })
{
    m_loop.add(m_saver);
}

IdleLauncher::~IdleLauncher()
{
    m_loop.cancelTimer(m_idleAgainTimer);
    m_loop.remove(m_saver);
}

void IdleLauncher::finish(int status)
{
    m_saver.stop();
    m_loop.quit(status);
}

IdleStatus IdleLauncher::status() const
{
    IdleStatus status;
    if (m_source) {
        status.source = m_source->name();
        m_source->describeInhibitors(status.inhibitors);
    }
    status.timeout = m_clock.timeout();
    status.idle = m_clock.idle(now());
    status.idleFor = m_clock.idleFor(now());
    status.saverShows = saverShows();
    status.saverShownFor = saverShownFor();
    for (const Inhibitor *inhibitor : m_inhibitors)
        inhibitor->describe(status.inhibitors);
    return status;
}

void IdleLauncher::userIdle()
{
    m_clock.sourceIdle(now());
    idleSpellMayStart();
}

void IdleLauncher::idleSpellMayStart()
{
    if (!m_clock.idle(now()))
        waitForIdleAgain();
    else if (m_policy.userIdle([this] { return inhibited(); }))
        startSaver();
}

void IdleLauncher::userActive()
{
    m_clock.sourceActive();
    m_loop.cancelTimer(m_idleAgainTimer);
    m_idleAgainTimer = 0;
    m_policy.userActive();
}

void IdleLauncher::sourceLost(const std::string &what)
{
    printIdleLine(what);
    finish(IdleExitNoSource);
}

void IdleLauncher::inhibitionMayHaveEnded()
{
    if (m_policy.inhibitionEnded([this] { return inhibited(); }))
        startSaver();
}

std::chrono::seconds IdleLauncher::saverShownFor() const
{
    return saverShows() ? std::chrono::floor<std::chrono::seconds>(now() - m_saverStartedAt)
                        : std::chrono::seconds(0);
}

std::chrono::seconds IdleLauncher::sessionIdleFor() const
{
    return m_clock.idleFor(now());
}

bool IdleLauncher::showSaver(std::string *error)
{
    return saverShows() || startSaverChild(error);
}

void IdleLauncher::endSaver()
{
    if (saverShows())
        m_saver.stop();
}

void IdleLauncher::simulateUserActivity()
{
    m_clock.activitySimulated(now());
    // A spell of its own begins, which may bring a saver again.
    m_policy.userActive();
    endSaver();
    waitForIdleAgain();
}

bool IdleLauncher::lockSession()
{
    if (!m_lock)
        return false;
    m_lock();
    return true;
}

bool IdleLauncher::inhibited() const
{
    return std::any_of(m_inhibitors.begin(), m_inhibitors.end(),
                       [](Inhibitor *inhibitor) { return inhibitor->inhibits(); });
}

void IdleLauncher::startSaver()
{
    std::string error;
    if (!startSaverChild(&error))
        printIdleLine(error);
}

bool IdleLauncher::startSaverChild(std::string *error)
{
    if (!m_saver.start(error))
        return false;
    m_saverStartedAt = now();
    m_policy.saverStarted();
    if (m_saverChanged)
        m_saverChanged(true);
    if (m_saverWatcher)
        m_saverWatcher(true);
    return true;
}

void IdleLauncher::saverEnded()
{
    m_policy.saverEnded();
    if (m_saverChanged)
        m_saverChanged(false);
    if (m_saverWatcher)
        m_saverWatcher(false);
}

void IdleLauncher::waitForIdleAgain()
{
    m_loop.cancelTimer(m_idleAgainTimer);
    m_idleAgainTimer = 0;
    const std::optional<IdleClock::TimePoint> at = m_clock.idleAgainAt(now());
    if (!at)
        return;
    m_idleAgainTimer
            = m_loop.startTimer(std::chrono::ceil<std::chrono::milliseconds>(*at - now()), [this] {
                  m_idleAgainTimer = 0;
                  idleSpellMayStart();
              });
}
