#pragma once

#include <windows.h>

#include <functional>

// A periodic tick on the message loop's thread. Where the system offers a high-resolution
// waitable timer, the message loop waits on it, so the ticks come at the asked rate without the
// system-wide timer resolution being raised for everyone; otherwise SetTimer, whose period the
// system rounds up to its own resolution.
class TickTimer
{
public:
    TickTimer(HWND window, std::function<void()> onTick);
    ~TickTimer();
    TickTimer(const TickTimer &) = delete;
    TickTimer &operator=(const TickTimer &) = delete;

    void start(unsigned milliseconds);
    void stop();
    bool isActive() const { return m_active; }

    // For the message loop: the handle that is signalled when a tick is due, or null when ticks
    // come as WM_TIMER messages to the window.
    HANDLE waitHandle() const { return m_active && m_waiting ? m_waitable : nullptr; }
    // Runs the tick when the handle was signalled, or the window had WM_TIMER with this id.
    void fire();
    static constexpr UINT_PTR TimerId = 1;

private:
    HWND m_window;
    std::function<void()> m_onTick;
    HANDLE m_waitable = nullptr;
    bool m_active = false;
    // Running on the waitable timer rather than on SetTimer.
    bool m_waiting = false;
};
