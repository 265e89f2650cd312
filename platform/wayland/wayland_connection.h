#pragma once

#include "event_loop.h"

#include <functional>

struct wl_display;

// The connection to the compositor as the event loop serves it: flushed before each wait, read
// when readable, and its events dispatched.
class WaylandConnection : public EventSource
{
public:
    // display stays the caller's. afterDispatch runs once the events of a dispatch have all been
    // handled; lost once the connection has failed, as when the compositor has gone away.
    WaylandConnection(wl_display *display, std::function<void()> afterDispatch,
                      std::function<void()> lost);

    int descriptor() const override;
    bool prepareToWait() override;
    bool waitsToWrite() const override { return m_backedUp; }
    void dispatch(bool readable) override;
    // Outside the loop's wait: handles whatever has arrived, without waiting for more.
    void dispatchArrived();
    // The compositor has not read all that was sent, as when it is stopped: what is sent now
    // waits in a buffer that fills, and the connection fails once it is full. Anything that
    // can wait, waits until this clears.
    bool backedUp() const { return m_backedUp; }

private:
    void flush();
    void finishDispatch();

    wl_display *m_display;
    std::function<void()> m_afterDispatch;
    std::function<void()> m_lost;
    bool m_reading = false;
    bool m_backedUp = false;
};
