/*
 * Turns timer expirations into questions about the monitor's power, one outstanding at a time, and
 * passes on only answers that differ from the last.
 */
#include "power_watch.h"

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

PowerWatch::PowerWatch(std::chrono::milliseconds interval, std::function<void()> ask,
                       std::function<void(bool on)> changed)
    : m_timer(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
    , m_ask(std::move(ask))
    , m_changed(std::move(changed))
{
    const auto nanoseconds = std::chrono::nanoseconds(interval).count();
    itimerspec period = {};
    // 1500 ms becomes 1 s and 500,000,000 ns, as tv_nsec must stay below one second.
    period.it_interval.tv_sec = nanoseconds / 1'000'000'000;
    period.it_interval.tv_nsec = nanoseconds % 1'000'000'000;
    // A zero it_value would leave the timer disarmed.
    period.it_value = period.it_interval;
    if (m_timer >= 0)
        ::timerfd_settime(m_timer, 0, &period, nullptr);
}

PowerWatch::~PowerWatch()
{
    if (m_timer >= 0)
        ::close(m_timer);
}

void PowerWatch::dispatch(bool readable)
{
    std::uint64_t expirations = 0;
    // Read even while an answer is awaited, else the descriptor would stay readable.
    if (!readable || ::read(m_timer, &expirations, sizeof expirations) != sizeof expirations
        || m_awaited)
        return;
    // Set before asking: an answer from inside m_ask clears it, and setting it afterwards would
    // block every later question.
    m_awaited = true;
    m_ask();
}

void PowerWatch::answer(bool on)
{
    m_awaited = false;
    if (on == m_on)
        return;
    m_on = on;
    m_changed(on);
}
