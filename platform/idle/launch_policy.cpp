#include "launch_policy.h"

void LaunchPolicy::userActive()
{
    m_idle = false;
    m_startedThisSpell = false;
}

void LaunchPolicy::saverStarted()
{
    m_running = true;
    // One a program asked for while the user was active is no saver of a spell.
    m_startedThisSpell = m_idle;
}

void LaunchPolicy::saverEnded()
{
    m_running = false;
}
