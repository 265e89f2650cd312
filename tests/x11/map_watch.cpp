/*
 * Listens at the root window over its own X connection and collects mapped windows and client
 * message types in two lists that only grow. The constructor selects the events, and both queries
 * go through readEvents(), which makes a round trip and then drains the queue into the two lists.
 * A call of one query thus also stores what the other will return later.
 */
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
    // xcb_connect() never returns null: a failed connection is still an object that has to go
    // through xcb_disconnect().
    xcb_connection_t *connection = xcb_connect(displayName.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Structure events are what a sender of window-manager messages names besides redirection,
    // which only a window manager may select.
    const std::uint32_t mask[]
            = {XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, mask);
    // Once this has been answered the selection is in force, so a window mapped right after the
    // constructor is not missed.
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

bool MapWatch::readEvents()
{
    if (!m_connection || !roundTrip(m_connection))
        return false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit marks an event made with SendEvent. Unmasked, such a client message would
        // read 33 + 128 = 161 and match no case.
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY:
            // A window that is unmapped and mapped again is listed twice.
            m_mapped.append(reinterpret_cast<xcb_map_notify_event_t *>(event)->window);
            break;
        case XCB_CLIENT_MESSAGE:
            m_messageTypes.append(reinterpret_cast<xcb_client_message_event_t *>(event)->type);
            break;
        }
        std::free(event);
    }
    return true;
}

std::optional<QList<xcb_window_t>> MapWatch::mappedWindows()
{
    if (!readEvents())
        return std::nullopt;
    return m_mapped;
}

std::optional<QStringList> MapWatch::windowManagerMessages()
{
    if (!readEvents())
        return std::nullopt;
    QStringList names;
    for (xcb_atom_t type : std::as_const(m_messageTypes)) {
        xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(
                m_connection, xcb_get_atom_name(m_connection, type), nullptr);
        if (!reply)
            return std::nullopt;
        names.append(QString::fromLatin1(xcb_get_atom_name_name(reply),
                                         xcb_get_atom_name_name_length(reply)));
        std::free(reply);
    }
    return names;
}
