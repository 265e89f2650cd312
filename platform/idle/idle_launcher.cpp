/*
 * Turns the reports of the idle source, the inhibitors and the saver process into calls on the
 * launch policy, and starts the saver when the policy says yes. The loop serves the child from
 * construction to destruction.
 */
#include "idle_launcher.h"

#include "idle_exit_status.h"
#include "idle_messages.h"

#include <algorithm>

IdleLauncher::IdleLauncher(EventLoop &loop, const std::string &saverProgram)
    : m_loop(loop)
    , m_saver(saverProgram, "/S", [this] { m_policy.saverEnded(); })
{
    m_loop.add(m_saver);
}

IdleLauncher::~IdleLauncher()
{
    m_loop.remove(m_saver);
}

void IdleLauncher::finish(int status)
{
    // stop() waits for the child and reaps it, so the loop ends with no saver left behind.
    m_saver.stop();
    m_loop.quit(status);
}

void IdleLauncher::userIdle()
{
    if (m_policy.userIdle([this] { return inhibited(); }))
        startSaver();
}

void IdleLauncher::userActive()
{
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

bool IdleLauncher::inhibited() const
{
    // Stops at the first inhibitor that holds, since asking a desktop can block.
    return std::any_of(m_inhibitors.begin(), m_inhibitors.end(),
                       [](Inhibitor *inhibitor) { return inhibitor->inhibits(); });
}

void IdleLauncher::startSaver()
{
    std::string error;
    // The policy hears of a successful start only, so a failed one may be tried again within the
    // same idle spell.
    if (m_saver.start(&error))
        m_policy.saverStarted();
    else
        printIdleLine(error);
}
