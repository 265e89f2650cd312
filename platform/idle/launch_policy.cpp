/*
 * Events are kept as flags, from which wantsAnswers() works out whether the inhibitors are to be
 * asked; userActive() clears what belongs to the idle spell.
 */
#include "launch_policy.h"

void LaunchPolicy::userIdle()
{
    m_idle = true;
}

void LaunchPolicy::userActive()
{
    m_idle = false;
    m_held = false;
    m_endHeard = false;
    m_countingAfresh = false;
    m_spellSpent = false;
}

bool LaunchPolicy::answered(bool held)
{
    if (!wantsAnswers())
        return false;
    // A hold that has ended starts no saver yet: this returns false, and the next question waits
    // for freshCountElapsed().
    if (m_held) {
        m_endHeard = false;
        if (!held) {
            m_held = false;
            m_countingAfresh = true;
        }
        return false;
    }
    m_held = held;
    return !held;
}

void LaunchPolicy::inhibitionMayHaveEnded()
{
    if (m_held)
        m_endHeard = true;
}

void LaunchPolicy::saverStarted()
{
    m_running = true;
}

void LaunchPolicy::saverEnded(std::chrono::steady_clock::duration ran)
{
    m_running = false;
    if (!m_idle)
        return;
    if (ran < ShortestRun)
        m_spellSpent = true;
    else
        m_countingAfresh = true;
}

void LaunchPolicy::freshCountElapsed()
{
    m_countingAfresh = false;
}

bool LaunchPolicy::wantsAnswers() const
{
    return m_idle && !m_running && !m_countingAfresh && !m_spellSpent && (!m_held || m_endHeard);
}
