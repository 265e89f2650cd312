/*
 * Records user and saver events in the flags that mayStart() and inhibitionEnded() read.
 */
#include "launch_policy.h"

void LaunchPolicy::userActive()
{
    m_idle = false;
    m_startedThisSpell = false;
}

void LaunchPolicy::saverStarted()
{
    m_running = true;
    m_startedThisSpell = true;
}

void LaunchPolicy::saverEnded()
{
    m_running = false;
}
