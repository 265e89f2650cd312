#pragma once

#include <QImage>

#include <xcb/xcb.h>

// The window's pixels as the server holds them, in QImage::Format_RGB32; null when the
// server's pixel layout is not 32-bit true colour or the request fails.
QImage grabWindow(xcb_connection_t *connection, xcb_window_t window);
