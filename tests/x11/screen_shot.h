#pragma once

#include <QImage>

#include <xcb/xcb.h>

// The window's pixels as the server holds them, in QImage::Format_RGB32; null when the
// server's pixel layout is not true colour of 32 or 16 bits a pixel or the request fails.
QImage grabWindow(xcb_connection_t *connection, xcb_window_t window);
