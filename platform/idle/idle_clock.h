#pragma once

#include <chrono>
#include <optional>

// How long the session has been idle, from what the idle source tells (which speaks only once
// the timeout has passed without input, and at the next input) and from the activity that
// programs simulate, which counts as input that the source did not see.
class IdleClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit IdleClock(std::chrono::seconds timeout)
        : m_timeout(timeout)
    { }

    std::chrono::seconds timeout() const { return m_timeout; }

    void sourceIdle(TimePoint now) { m_sourceIdleAt = now; }
    void sourceActive();
    void activitySimulated(TimePoint now) { m_simulatedAt = now; }

    // Idle for the timeout at least: the source says so, and no activity was simulated since.
    bool idle(TimePoint now) const;
    // Zero while not idle, as org.freedesktop.ScreenSaver's GetSessionIdleTime answers.
    std::chrono::seconds idleFor(TimePoint now) const;
    // When the source says idle but simulated activity came since: the time the session will
    // have been idle for the timeout again. None otherwise.
    std::optional<TimePoint> idleAgainAt(TimePoint now) const;

private:
    std::optional<TimePoint> idleSince() const;

    std::chrono::seconds m_timeout;
    std::optional<TimePoint> m_sourceIdleAt;
    std::optional<TimePoint> m_simulatedAt;
};
