#pragma once

#include <QImage>

#include <xcb/xcb.h>

// The cursor that the X server shows at the pointer now, as its picture (XFixes); null on
// failure. Two cursors of one shape give equal pictures.
QImage pointerCursor(xcb_connection_t *connection);
