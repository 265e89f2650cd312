/*
 * Puts questions and requests about windows to the X server, waiting for each answer before going
 * on, and turns replies into optional Qt values. Properties and messages are named by atoms, so
 * property32() and requestClose() first go through existingAtom(). A request that gets no reply
 * ends as an empty optional, except in shownTopLevels(), which skips a single child it cannot
 * read. Nothing is kept between calls.
 */
#include "window_manager_requests.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// XCB allocates replies with malloc() and leaves them to the caller, so they need free(), not
// delete. Taking void * lets one deleter serve every reply type.
struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};

template<typename Reply> using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

} // namespace

std::optional<xcb_atom_t> existingAtom(xcb_connection_t *connection, const QByteArray &name)
{
    // `true` asks for an existing atom only, so the lookup does not create the name on the server.
    // An unknown name still gets a reply, with XCB_ATOM_NONE in it.
    const ReplyPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, true, name.size(), name.constData()), nullptr));
    if (!reply || reply->atom == XCB_ATOM_NONE)
        return std::nullopt;
    return reply->atom;
}

std::optional<QList<quint32>> property32(xcb_connection_t *connection, xcb_window_t window,
                                         const QByteArray &name)
{
    const auto property = existingAtom(connection, name);
    if (!property)
        return std::nullopt;
    // Offset and length count 32-bit units, so at most the first 64 items are read.
    const ReplyPointer<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, false, window, *property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                                   nullptr));
    // A property the window lacks comes back as a reply of format 0 and is caught here, as is one
    // of 8-bit text. A 32-bit property without items passes and gives an empty list.
    if (!reply || reply->format != 32)
        return std::nullopt;
    const auto *items = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes make 3 items.
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(quint32));
    return QList<quint32>(items, items + count);
}

std::optional<QRect> windowGeometry(xcb_connection_t *connection, xcb_window_t window)
{
    const ReplyPointer<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return std::nullopt;
    // The position in the geometry reply is relative to the parent, which may be a frame, so the
    // window's own origin is translated to the root instead. A borderless window at (4, 24) in a
    // borderless frame at (100, 50) gives (104, 74).
    const ReplyPointer<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0),
            nullptr));
    if (!origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

std::optional<QRect> frameGeometry(xcb_connection_t *connection, xcb_window_t window)
{
    // Climbs until the parent is the root. For the root itself the parent is XCB_NONE, so the next
    // query fails and the result is nothing.
    for (;;) {
        const ReplyPointer<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree)
            return std::nullopt;
        if (tree->parent == tree->root)
            break;
        window = tree->parent;
    }
    const ReplyPointer<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return std::nullopt;
    // X places x and y at the border's outer corner but leaves the border out of width and height,
    // so it is added for both sides: 200 wide with a border of 2 gives 204.
    const int border = geometry->border_width;
    return QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

bool requestClose(xcb_connection_t *connection, xcb_window_t window)
{
    const auto protocols = existingAtom(connection, "WM_PROTOCOLS");
    const auto deleteWindow = existingAtom(connection, "WM_DELETE_WINDOW");
    const auto listed = property32(connection, window, "WM_PROTOCOLS");
    // If either atom is missing, the window cannot have listed the protocol, so nothing is sent.
    if (!protocols || !deleteWindow || !listed || !listed->contains(*deleteWindow))
        return false;
    xcb_client_message_event_t message;
    // The event is sent as raw bytes, so the fields not set below must be zero rather than
    // leftover stack contents.
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = *protocols;
    message.data.data32[0] = *deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever events that client selected.
    const xcb_void_cookie_t sent
            = xcb_send_event_checked(connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                                     reinterpret_cast<const char *>(&message));
    // The check waits for the server, so the message is on its way to the program.
    xcb_generic_error_t *error = xcb_request_check(connection, sent);
    std::free(error);
    return error == nullptr;
}

std::optional<QList<xcb_window_t>> shownTopLevels(xcb_connection_t *connection, xcb_window_t root)
{
    const ReplyPointer<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    QList<xcb_window_t> shown;
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const ReplyPointer<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(
                        connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        // A window may be destroyed after the tree was read; its attributes then have no reply and
        // it is passed over. InputOnly windows are left out because they have no pixels.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
            && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            shown.append(children[i]);
    }
    return shown;
}
