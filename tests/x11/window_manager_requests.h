#pragma once

#include <QRect>

#include <xcb/xcb.h>

#include <optional>

// What a window manager would learn about, and ask of, a top-level window, done through the
// harness's own connection (VirtualDisplay::connection()), since none runs on the test's server.

// The window's inside, without any border, in root coordinates; nothing when it cannot be read.
std::optional<QRect> windowGeometry(xcb_connection_t *connection, xcb_window_t window);

// Asks the window to close, as a window manager does on Alt+F4: a WM_DELETE_WINDOW client
// message. False when the window does not list that protocol in WM_PROTOCOLS or the message
// could not be sent. The server has delivered the message when this returns true.
bool requestClose(xcb_connection_t *connection, xcb_window_t window);
