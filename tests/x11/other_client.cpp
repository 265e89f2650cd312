/*
 * Acts as a second X client over a single xcb connection, which the constructor opens and the
 * destructor closes. Requests without a reply are followed by roundTrip(), so their effect is in
 * place on the server when a method returns; grabs and queries read their own replies instead. The
 * synthetic events are filled in by one method per kind and all go out through send(). Apart from
 * isReady() and window(), the methods need a live connection, so isReady() must be checked first.
 */
#include "other_client.h"

#include <QRect>
#include <QSize>

#include <cstdlib>

OtherClient::OtherClient(const QString &displayName)
{
    // xcb_connect() returns an object even when it fails, so the error has to be asked for, and
    // the failed connection still has to be disconnected.
    xcb_connection_t *connection = xcb_connect(displayName.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    m_window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // roundTrip() works on the member, so it is set before the call and cleared again if the
    // server does not answer.
    m_connection = connection;
    if (!roundTrip()) {
        xcb_disconnect(connection);
        m_connection = nullptr;
    }
}

// Closing the connection makes the server drop this client's grabs and selections and destroy the
// windows it created.
OtherClient::~OtherClient()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

// The server handles one client's requests in order, so the reply to this harmless query shows
// that everything sent before it has been handled. True means that the connection is alive, not
// that each earlier request succeeded: errors of unchecked requests arrive as events and are not
// seen here.
bool OtherClient::roundTrip()
{
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return !xcb_connection_has_error(m_connection);
}

bool OtherClient::grabServer()
{
    // This request has no reply. While another client holds the server, the round trip blocks
    // until that client lets go.
    xcb_grab_server(m_connection);
    return roundTrip();
}

bool OtherClient::ungrabServer()
{
    xcb_ungrab_server(m_connection);
    return roundTrip();
}

bool OtherClient::grabKeyboard()
{
    xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(
            m_connection,
            xcb_grab_keyboard(m_connection, true, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                              XCB_GRAB_MODE_ASYNC),
            nullptr);
    // The reply also arrives when the grab is refused, for instance because another client holds
    // it, so the status decides; a null reply means an error.
    const bool taken = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    return taken;
}

bool OtherClient::grabPointer()
{
    xcb_grab_pointer_reply_t *reply = xcb_grab_pointer_reply(
            m_connection,
            xcb_grab_pointer(m_connection, true, m_root, XCB_EVENT_MASK_BUTTON_PRESS,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                             XCB_CURRENT_TIME),
            nullptr);
    const bool taken = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    return taken;
}

void OtherClient::ungrab()
{
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(m_connection, XCB_CURRENT_TIME);
    // Sends out the two buffered requests and waits until the grabs are released.
    roundTrip();
}

xcb_atom_t OtherClient::atom(const QByteArray &name)
{
    // With only_if_exists false, the server creates the atom if nobody has used the name yet;
    // XCB_NONE comes back only on failure.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, false, std::uint16_t(name.size()), name.constData()),
            nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

std::optional<xcb_window_t> OtherClient::selectionOwner(const QByteArray &name)
{
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom(name)), nullptr);
    // No reply is a failure, unlike a reply that names XCB_NONE, which says that the selection has
    // no owner.
    if (!reply)
        return std::nullopt;
    const xcb_window_t owner = reply->owner;
    std::free(reply);
    return owner;
}

bool OtherClient::takeSelection(const QByteArray &name)
{
    xcb_set_selection_owner(m_connection, m_window, atom(name), XCB_CURRENT_TIME);
    return roundTrip();
}

bool OtherClient::dropSelection(const QByteArray &name)
{
    xcb_set_selection_owner(m_connection, XCB_NONE, atom(name), XCB_CURRENT_TIME);
    return roundTrip();
}

bool OtherClient::unmapWindow(xcb_window_t window)
{
    // The checked form brings back the server's error, such as that for a window that no longer
    // exists. A broken connection yields no error here, so roundTrip() is needed to tell it from
    // success.
    xcb_generic_error_t *error
            = xcb_request_check(m_connection, xcb_unmap_window_checked(m_connection, window));
    std::free(error);
    return !error && roundTrip();
}

bool OtherClient::destroyWindow(xcb_window_t window)
{
    xcb_generic_error_t *error
            = xcb_request_check(m_connection, xcb_destroy_window_checked(m_connection, window));
    std::free(error);
    return !error && roundTrip();
}

// The event reaches the clients that selected one of the mask's events on the window `to`; with
// propagate false it does not travel on to the window's ancestors.
bool OtherClient::send(xcb_window_t to, std::uint32_t mask, const void *event)
{
    xcb_generic_error_t *error
            = xcb_request_check(m_connection,
                                xcb_send_event_checked(m_connection, false, to, mask,
                                                       static_cast<const char *>(event)));
    std::free(error);
    return !error && roundTrip();
}

bool OtherClient::sendConfigureNotify(xcb_window_t to, xcb_window_t about, QSize size)
{
    // Zeroed first, so the position, border width and sibling that are not set below are sent as
    // 0.
    xcb_configure_notify_event_t event = {};
    event.response_type = XCB_CONFIGURE_NOTIFY;
    event.event = to;
    event.window = about;
    event.width = std::uint16_t(size.width());
    event.height = std::uint16_t(size.height());
    return send(to, XCB_EVENT_MASK_STRUCTURE_NOTIFY, &event);
}

bool OtherClient::sendDestroyNotify(xcb_window_t to, xcb_window_t about)
{
    xcb_destroy_notify_event_t event = {};
    event.response_type = XCB_DESTROY_NOTIFY;
    event.event = to;
    event.window = about;
    return send(to, XCB_EVENT_MASK_STRUCTURE_NOTIFY, &event);
}

bool OtherClient::sendButtonPress(xcb_window_t to, QPoint at)
{
    xcb_button_press_event_t event = {};
    event.response_type = XCB_BUTTON_PRESS;
    event.detail = 1;
    event.root = m_root;
    event.event = to;
    // The same numbers serve as window and root coordinates, which agree when the window's corner
    // is the root's: (10, 20) is then that point in both.
    event.event_x = event.root_x = std::int16_t(at.x());
    event.event_y = event.root_y = std::int16_t(at.y());
    event.same_screen = 1;
    return send(to, XCB_EVENT_MASK_BUTTON_PRESS, &event);
}

bool OtherClient::sendMotion(xcb_window_t to, QPoint at)
{
    // The state field stays 0, so the move is reported with no button or modifier held.
    xcb_motion_notify_event_t event = {};
    event.response_type = XCB_MOTION_NOTIFY;
    event.root = m_root;
    event.event = to;
    event.event_x = event.root_x = std::int16_t(at.x());
    event.event_y = event.root_y = std::int16_t(at.y());
    event.same_screen = 1;
    return send(to, XCB_EVENT_MASK_POINTER_MOTION, &event);
}

std::optional<xcb_window_t> OtherClient::createInputOnlyWindow(QRect geometry)
{
    // The client picks the id itself, so it can be returned without a reply to the creation. The
    // window lasts until it is destroyed or this connection closes.
    const xcb_window_t window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root,
                      std::int16_t(geometry.x()), std::int16_t(geometry.y()),
                      std::uint16_t(geometry.width()), std::uint16_t(geometry.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(m_connection, window);
    if (!roundTrip())
        return std::nullopt;
    return window;
}
