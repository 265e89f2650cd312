#pragma once

#include "geometry.h"

#include <xcb/xcb.h>

#include <optional>

// The pointer on the given screen's root, in the X server's pixels.
namespace XcbPointer {

// Empty when the server does not answer, or the pointer is on another screen.
std::optional<Point> position(xcb_connection_t *connection, xcb_window_t root);
// Returns once the server has applied the move; a position off the screen lands on its nearest
// edge.
void moveTo(xcb_connection_t *connection, xcb_window_t root, Point position);

} // namespace XcbPointer
