/*
 * Follows a window that another program owns, given by its id. Opening it first proves that it
 * exists by reading its size, then selects its structure events; only then is an object made,
 * which registers with the connection. From there size changes and destruction arrive through
 * handle() and go on to the callbacks.
 */
#include "xcb_host_window.h"

#include <cstdlib>

std::unique_ptr<XcbHostWindow> XcbHostWindow::open(XcbConnection &connection, std::uintptr_t id)
{
    xcb_connection_t *c = connection.get();
    const auto window = static_cast<xcb_window_t>(id);
    // Errors are taken here, so that a wrong id reaches no event handler as an error.
    xcb_generic_error_t *error = nullptr;
    xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &error);
    std::free(error);
    if (!geometry)
        return nullptr;
    const Size size {geometry->width, geometry->height};
    std::free(geometry);
    // Selecting structure events on a window that is not ours leaves the owner's own mask alone.
    const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    // The check waits for the server's answer, so a window destroyed since the size was read
    // yields null here.
    error = xcb_request_check(
            c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, mask));
    if (error) {
        std::free(error);
        return nullptr;
    }
    return std::unique_ptr<XcbHostWindow>(new XcbHostWindow(connection, window, size));
}

XcbHostWindow::XcbHostWindow(XcbConnection &connection, xcb_window_t window, Size size)
    : m_connection(connection)
    , m_window(window)
    , m_size(size)
{
    connection.addHandler(*this);
}

XcbHostWindow::~XcbHostWindow()
{
    m_connection.removeHandler(*this);
}

void XcbHostWindow::handle(const xcb_generic_event_t &event)
{
    switch (event.response_type & ~0x80) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto &configure = reinterpret_cast<const xcb_configure_notify_event_t &>(event);
        const Size size {configure.width, configure.height};
        // Moving or restacking a window sends this event too, and other windows' events also
        // arrive here; neither may count as a resize.
        if (configure.window != m_window || size == m_size)
            return;
        // Stored before the callback runs, so size() already agrees with the size passed to it.
        m_size = size;
        if (m_resized)
            m_resized(size);
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto &destroy = reinterpret_cast<const xcb_destroy_notify_event_t &>(event);
        if (destroy.window == m_window && m_destroyed)
            m_destroyed();
        return;
    }
    default:
        return;
    }
}
