#include "wayland_connection.h"

#include <wayland-client.h>

#include <poll.h>

WaylandConnection::WaylandConnection(wl_display *display, std::function<void()> afterDispatch,
                                     std::function<void()> lost)
    : m_display(display)
    , m_afterDispatch(std::move(afterDispatch))
    , m_lost(std::move(lost))
{ }

int WaylandConnection::descriptor() const
{
    return wl_display_get_fd(m_display);
}

bool WaylandConnection::prepareToWait()
{
    // Events already queued must be dispatched before the loop may wait for more.
    m_reading = wl_display_prepare_read(m_display) == 0;
    // A full socket buffer (EAGAIN) empties as the compositor reads; the rest goes out after
    // the next wait. Any other failure shows up in the dispatch.
    wl_display_flush(m_display);
    return !m_reading;
}

void WaylandConnection::dispatch(bool readable)
{
    if (m_reading) {
        m_reading = false;
        if (readable)
            wl_display_read_events(m_display);
        else
            wl_display_cancel_read(m_display);
    }
    finishDispatch();
}

void WaylandConnection::dispatchArrived()
{
    if (wl_display_prepare_read(m_display) == 0) {
        wl_display_flush(m_display);
        pollfd descriptor {wl_display_get_fd(m_display), POLLIN, 0};
        if (::poll(&descriptor, 1, 0) > 0)
            wl_display_read_events(m_display);
        else
            wl_display_cancel_read(m_display);
    }
    finishDispatch();
}

void WaylandConnection::finishDispatch()
{
    if (wl_display_dispatch_pending(m_display) < 0 || wl_display_get_error(m_display) != 0) {
        m_lost();
        return;
    }
    m_afterDispatch();
}
