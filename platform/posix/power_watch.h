#pragma once

#include "event_loop.h"

#include <chrono>
#include <functional>

// The monitor's power, where the window system tells it only when asked: asked once per
// interval on a timer of its own, and each change reported. The monitor counts as on until an
// answer says otherwise.
class PowerWatch : public EventSource
{
public:
    // ask puts the question, whose answer comes to answer(), from inside ask or later; changed
    // runs with each new answer. While one is awaited no other is asked: a window system that
    // answers nothing, as a stopped X server, is sent nothing more.
    PowerWatch(std::chrono::milliseconds interval, std::function<void()> ask,
               std::function<void(bool on)> changed);
    ~PowerWatch() override;
    PowerWatch(const PowerWatch &) = delete;
    PowerWatch &operator=(const PowerWatch &) = delete;

    void answer(bool on);

    // Without a timer (no descriptor left) nothing is asked, and the monitor counts as on.
    int descriptor() const override { return m_timer; }
    bool prepareToWait() override { return false; }
    void dispatch(bool readable) override;

private:
    int m_timer;
    std::function<void()> m_ask;
    std::function<void(bool)> m_changed;
    bool m_awaited = false;
    bool m_on = true;
};
