/*
 * Tracks the size of the X screen's root window in the server's own pixels and converts it to
 * logical pixels only when asked. The first size comes from a geometry request, later ones from
 * configure events that the native event filter sees. The resize handler gets no size, so it has
 * to call size() for the new one.
 */
#include "x11_root_window.h"

#include "x11_logical_size.h"

#include <QGuiApplication>

#include <cstdlib>

std::unique_ptr<X11RootWindow> X11RootWindow::open()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11)
        return nullptr;
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, root), nullptr);
    xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr);
    std::unique_ptr<X11RootWindow> made;
    // Both replies are needed: without the current mask, the change below would drop events that
    // Qt relies on.
    if (attributes && geometry) {
        // Added to what Qt selects on the root window through the same connection, not in its
        // place: the mask is one per client.
        const std::uint32_t mask[]
                = {attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, mask);
        made.reset(new X11RootWindow(root, QSize(geometry->width, geometry->height)));
    }
    // Either pointer may be null here, which free accepts.
    std::free(attributes);
    std::free(geometry);
    return made;
}

X11RootWindow::X11RootWindow(xcb_window_t root, QSize pixels)
    : m_root(root)
    , m_pixels(pixels)
{
    qGuiApp->installNativeEventFilter(this);
}

X11RootWindow::~X11RootWindow()
{
    qGuiApp->removeNativeEventFilter(this);
}

QSize X11RootWindow::size() const
{
    // Converted on each call, so a changed device pixel ratio takes effect without a new configure
    // event.
    const Size logical = x11LogicalSize(m_pixels.width(), m_pixels.height());
    return {logical.width, logical.height};
}

bool X11RootWindow::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & ~0x80) != XCB_CONFIGURE_NOTIFY)
        return false;
    const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
    const QSize pixels(configure->width, configure->height);
    // Compared in raw pixels, because two different sizes can round to the same logical size.
    if (configure->window != m_root || pixels == m_pixels)
        return false;
    // Stored before the handler runs, so that size() already gives the new value there.
    m_pixels = pixels;
    if (m_resized)
        m_resized();
    return false;
}
