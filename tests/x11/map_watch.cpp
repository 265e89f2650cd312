#include "map_watch.h"

#include <cstdlib>

namespace {

// A reply means the server has handled, and so reported, everything sent before it.
bool roundTrip(xcb_connection_t *connection)
{
    xcb_get_input_focus_reply_t *reply
            = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::free(reply);
    return reply != nullptr;
}

} // namespace

MapWatch::MapWatch(const QString &displayName)
{
    xcb_connection_t *connection = xcb_connect(displayName.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, mask);
    if (!roundTrip(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
}

MapWatch::~MapWatch()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::optional<QList<xcb_window_t>> MapWatch::mappedWindows()
{
    if (!m_connection || !roundTrip(m_connection))
        return std::nullopt;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
            m_mapped.append(reinterpret_cast<xcb_map_notify_event_t *>(event)->window);
        std::free(event);
    }
    return m_mapped;
}
