#pragma once

#include "geometry.h"

#include <xcb/xcb.h>

#include <optional>

// The pointer, in the X server's pixels of the screen it is on.
namespace XcbPointer {

struct Place
{
    // The root window of that screen.
    xcb_window_t root = XCB_NONE;
    Point position;
};

// Empty when the server does not answer.
std::optional<Place> where(xcb_connection_t *connection);
// Onto the screen of root; returns once the server has applied the move. A position off the
// screen lands on its nearest edge.
void moveTo(xcb_connection_t *connection, xcb_window_t root, Point position);

} // namespace XcbPointer
