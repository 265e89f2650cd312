#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>

#include <xcb/xcb.h>

#include <optional>

// What a window manager would learn about, and ask of, a top-level window, done through the
// harness's own connection (VirtualDisplay::connection()): where no window manager runs on the
// test's server, the test plays one, and where one runs, the test reads what it did.

// The atom of that name; nothing when the server has no such atom yet.
std::optional<xcb_atom_t> existingAtom(xcb_connection_t *connection, const QByteArray &name);

// A property of 32-bit items (atoms, windows, cardinals, the Motif hints), whatever its type;
// nothing when the window does not have it.
std::optional<QList<quint32>> property32(xcb_connection_t *connection, xcb_window_t window,
                                         const QByteArray &name);

// The window's inside, without any border, in root coordinates; nothing when it cannot be read.
std::optional<QRect> windowGeometry(xcb_connection_t *connection, xcb_window_t window);

// The window's outermost frame, border included, in root coordinates: the ancestor that a
// window manager made to hold it, or the window itself when none did.
std::optional<QRect> frameGeometry(xcb_connection_t *connection, xcb_window_t window);

// The root's children that show (mapped, InputOutput), bottom first: the last is what shows above
// everything; with a window manager, its frames stand for the windows they hold. Nothing when the
// server cannot tell.
std::optional<QList<xcb_window_t>> shownTopLevels(xcb_connection_t *connection, xcb_window_t root);

// Asks the window to close, as a window manager does on Alt+F4: a WM_DELETE_WINDOW client
// message. False when the window does not list that protocol in WM_PROTOCOLS or the message
// could not be sent. The server has delivered the message when this returns true.
bool requestClose(xcb_connection_t *connection, xcb_window_t window);
