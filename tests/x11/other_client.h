#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <xcb/xcb.h>

#include <optional>

// Another X client of the test's own, through a connection of its own: a program beside the
// saver that holds grabs, owns selections, destroys others' windows and sends them synthetic
// events, as any client of the server may. Its grabs and selections go with the object.
class OtherClient
{
public:
    explicit OtherClient(const QString &displayName);
    ~OtherClient();
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    bool isReady() const { return m_connection != nullptr; }
    // A window of its own, never shown: what owns the selections it takes.
    xcb_window_t window() const { return m_window; }

    // Until ungrabServer(), the server serves this client alone: others wait, new ones too.
    bool grabServer();
    bool ungrabServer();

    // Each returns once the server has answered: true when the grab is this client's.
    bool grabKeyboard();
    bool grabPointer();
    void ungrab();

    // The window that owns the selection of that name now; XCB_NONE when none does, nothing
    // when the server cannot tell.
    std::optional<xcb_window_t> selectionOwner(const QByteArray &name);
    // Makes a window of this client's the selection's owner.
    bool takeSelection(const QByteArray &name);
    // Leaves the selection with no owner, as a client that took it and let it go does.
    bool dropSelection(const QByteArray &name);
    // Any client may unmap or destroy any window.
    bool unmapWindow(xcb_window_t window);
    bool destroyWindow(xcb_window_t window);

    // An event with the send_event flag, as XSendEvent makes it: to the window, on behalf of
    // `about`, telling that `about` now has the size, or is gone.
    bool sendConfigureNotify(xcb_window_t to, xcb_window_t about, QSize size);
    bool sendDestroyNotify(xcb_window_t to, xcb_window_t about);
    // A press of button 1, or a move, at (x, y) inside the window.
    bool sendButtonPress(xcb_window_t to, QPoint at);
    bool sendMotion(xcb_window_t to, QPoint at);
    // A window that takes input but has nothing to show: InputOnly.
    std::optional<xcb_window_t> createInputOnlyWindow(QRect geometry);

private:
    bool roundTrip();
    xcb_atom_t atom(const QByteArray &name);
    bool send(xcb_window_t to, std::uint32_t mask, const void *event);

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_window = XCB_NONE;
};
