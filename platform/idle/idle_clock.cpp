/*
 * Derives every answer from idleSince(), which combines the source's last word, the last simulated
 * activity and the timeout.
 */
#include "idle_clock.h"

#include <algorithm>

void IdleClock::sourceActive()
{
    // Real input, later than any simulated.
    m_sourceIdleAt.reset();
    m_simulatedAt.reset();
}

std::optional<IdleClock::TimePoint> IdleClock::idleSince() const
{
    if (!m_sourceIdleAt)
        return std::nullopt;
    // The source speaks a timeout late: told at 1000 s with a timeout of 300 s, the last input was
    // at 700 s.
    const TimePoint lastInput = *m_sourceIdleAt - m_timeout;
    // Activity simulated at 900 s moves that start to 900 s, so idleAgainAt() gives 1200 s.
    return m_simulatedAt ? std::max(lastInput, *m_simulatedAt) : lastInput;
}

bool IdleClock::idle(TimePoint now) const
{
    const std::optional<TimePoint> since = idleSince();
    return since && now - *since >= m_timeout;
}

std::chrono::seconds IdleClock::idleFor(TimePoint now) const
{
    if (!idle(now))
        return std::chrono::seconds(0);
    // idle() has already made sure that idleSince() holds a value; part seconds are dropped.
    return std::chrono::floor<std::chrono::seconds>(now - *idleSince());
}

std::optional<IdleClock::TimePoint> IdleClock::idleAgainAt(TimePoint now) const
{
    const std::optional<TimePoint> since = idleSince();
    if (!since || now - *since >= m_timeout)
        return std::nullopt;
    return *since + m_timeout;
}
