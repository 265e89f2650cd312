/*
 * Runs a periodic tick on the waitable timer, or on SetTimer when that one could not be created or
 * set. m_waiting remembers which of the two runs, so that stop() cancels the right one.
 */
#include "tick_timer.h"

// Newer than the headers of some toolchains; systems before Windows 10 1803 refuse the flag.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

TickTimer::TickTimer(HWND window, std::function<void()> onTick)
    : m_window(window)
    , m_onTick(std::move(onTick))
    , m_waitable(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_ALL_ACCESS))
{ }

TickTimer::~TickTimer()
{
    stop();
    if (m_waitable)
        CloseHandle(m_waitable);
}

void TickTimer::start(unsigned milliseconds)
{
    // A running timer keeps its period; a new one takes effect only after stop().
    if (m_active)
        return;
    if (m_waitable) {
        // Negative: relative to now, in units of 100 ns.
        LARGE_INTEGER due;
        // 16 ms becomes -160000.
        due.QuadPart = -10000LL * milliseconds;
        m_waiting = SetWaitableTimer(m_waitable, &due, LONG(milliseconds), nullptr, nullptr, FALSE);
        m_active = m_waiting;
    }
    if (!m_active)
        m_active = SetTimer(m_window, TimerId, milliseconds, nullptr) != 0;
}

void TickTimer::stop()
{
    if (!m_active)
        return;
    m_active = false;
    if (m_waiting)
        CancelWaitableTimer(m_waitable);
    else
        KillTimer(m_window, TimerId);
    m_waiting = false;
}

void TickTimer::fire()
{
    // A WM_TIMER already queued when stop() ran can still arrive, and is dropped here.
    if (m_active)
        m_onTick();
}
