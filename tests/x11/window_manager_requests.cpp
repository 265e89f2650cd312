#include "window_manager_requests.h"

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};

template<typename Reply> using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

std::optional<xcb_atom_t> atom(xcb_connection_t *connection, const QByteArray &name)
{
    const ReplyPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, true, name.size(), name.constData()), nullptr));
    if (!reply || reply->atom == XCB_ATOM_NONE)
        return std::nullopt;
    return reply->atom;
}

bool listsProtocol(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t protocols,
                   xcb_atom_t protocol)
{
    const ReplyPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection,
            xcb_get_property(connection, false, window, protocols, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    return std::find(atoms, atoms + count, protocol) != atoms + count;
}

} // namespace

std::optional<QRect> windowGeometry(xcb_connection_t *connection, xcb_window_t window)
{
    const ReplyPointer<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return std::nullopt;
    const ReplyPointer<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0),
            nullptr));
    if (!origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

bool requestClose(xcb_connection_t *connection, xcb_window_t window)
{
    const auto protocols = atom(connection, "WM_PROTOCOLS");
    const auto deleteWindow = atom(connection, "WM_DELETE_WINDOW");
    if (!protocols || !deleteWindow
        || !listsProtocol(connection, window, *protocols, *deleteWindow))
        return false;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = *protocols;
    message.data.data32[0] = *deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t sent
            = xcb_send_event_checked(connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                                     reinterpret_cast<const char *>(&message));
    // The check waits for the server, so the message is on its way to the program.
    xcb_generic_error_t *error = xcb_request_check(connection, sent);
    std::free(error);
    return error == nullptr;
}
