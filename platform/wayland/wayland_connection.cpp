#include "wayland_connection.h"

#include <wayland-client.h>

#include <cerrno>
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
    flush();
    return !m_reading;
}

void WaylandConnection::flush()
{
    // A full socket (EAGAIN) is back-pressure, not a failure: it empties as the compositor
    // reads, and the rest goes out once there is room. Any other failure shows up in the
    // dispatch.
    m_backedUp = wl_display_flush(m_display) < 0 && errno == EAGAIN;
}

void WaylandConnection::dispatch(bool readable)
{
    // Woken by room in the socket, maybe: what waited goes out before anyone asks again.
    if (m_backedUp)
        flush();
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
        flush();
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
