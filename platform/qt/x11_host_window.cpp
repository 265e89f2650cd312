/*
 * Follows a window given by its id through the X connection that Qt already has open. The window
 * is probed and its structure events are selected before an object exists, so a failed step yields
 * null and no half-made watcher. From then on Qt's native event loop drives everything: the filter
 * picks out this window's events, updates the stored size and calls the handlers.
 */
#include "x11_host_window.h"

#include "x11_logical_size.h"

#include <QGuiApplication>

#include <cstdlib>

std::unique_ptr<X11HostWindow> X11HostWindow::open(std::uintptr_t id)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || id == 0)
        return nullptr;
    xcb_connection_t *connection = x11->connection();
    const auto window = static_cast<xcb_window_t>(id);
    // Errors are taken here, so that a wrong id is not also reported by Qt's error handler.
    xcb_generic_error_t *error = nullptr;
    // Doubles as the existence test: for an unknown id the server answers with an error and the
    // reply is null.
    xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), &error);
    std::free(error);
    if (!geometry)
        return nullptr;
    const Size size = x11LogicalSize(geometry->width, geometry->height);
    std::free(geometry);
    // Selecting structure events on a window that is not ours leaves the owner's own mask alone.
    const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    error = xcb_request_check(
            connection,
            xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, mask));
    if (error) {
        std::free(error);
        return nullptr;
    }
    return std::unique_ptr<X11HostWindow>(new X11HostWindow(connection, window, size));
}

X11HostWindow::X11HostWindow(xcb_connection_t *connection, xcb_window_t window, Size size)
    : m_connection(connection)
    , m_window(window)
    , m_size(size)
{
    qGuiApp->installNativeEventFilter(this);
}

X11HostWindow::~X11HostWindow()
{
    qGuiApp->removeNativeEventFilter(this);
}

bool X11HostWindow::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // The cast below holds only for messages of this type.
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event sent by another client; without the mask, 0x96 would not be
    // recognised as configure notify, 22.
    switch (event->response_type & ~0x80) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (configure->window != m_window)
            return false;
        const Size size = x11LogicalSize(configure->width, configure->height);
        // A mere move also arrives as configure notify, with the size unchanged. The new size is
        // stored first so that a handler calling size() sees it.
        if (size != m_size) {
            m_size = size;
            if (m_resized)
                m_resized(size);
        }
        // Returning false lets Qt and other filters handle the event as well.
        return false;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *destroy = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        if (destroy->window == m_window && m_destroyed)
            m_destroyed();
        return false;
    }
    default:
        return false;
    }
}
