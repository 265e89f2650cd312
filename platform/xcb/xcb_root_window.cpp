#include "xcb_root_window.h"

XcbRootWindow::XcbRootWindow(XcbConnection &connection)
    : m_connection(connection)
    , m_size {connection.screen().width_in_pixels, connection.screen().height_in_pixels}
{
    // RandR resizing the screen resizes the root, which reports it like any window.
    const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    // A client has one event mask per window, so this replaces any that this connection had set on
    // the root.
    xcb_change_window_attributes(connection.get(), connection.root(), XCB_CW_EVENT_MASK, mask);
    connection.addHandler(*this);
}

void XcbRootWindow::watchChildren()
{
    // One mask per client and window: the root's own events stay selected.
    const std::uint32_t mask[]
            = {XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(m_connection.get(), m_connection.root(), XCB_CW_EVENT_MASK, mask);
}

XcbRootWindow::~XcbRootWindow()
{
    m_connection.removeHandler(*this);
}

void XcbRootWindow::handle(const xcb_generic_event_t &event)
{
    if ((event.response_type & ~0x80) != XCB_CONFIGURE_NOTIFY)
        return;
    const auto &configure = reinterpret_cast<const xcb_configure_notify_event_t &>(event);
    const Size size {configure.width, configure.height};
    if (configure.window != m_connection.root() || size == m_size)
        return;
    m_size = size;
    if (m_resized)
        m_resized();
}
