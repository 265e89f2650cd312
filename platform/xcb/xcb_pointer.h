#pragma once

#include "geometry.h"

#include <xcb/xcb.h>

#include <chrono>
#include <optional>

// The pointer, in the X server's pixels of the screen it is on.
namespace XcbPointer {

struct Place
{
    // The root window of that screen.
    xcb_window_t root = XCB_NONE;
    Point position;
};

// Asks where it is; the answer, taken with xcb_poll_for_reply, goes to placeIn(), which frees
// it. Empty when the server did not answer.
unsigned int ask(xcb_connection_t *connection);
std::optional<Place> placeIn(void *answer);
// Onto the screen of root; sent, not waited for. A position off the screen lands on its
// nearest edge.
void moveTo(xcb_connection_t *connection, xcb_window_t root, Point position);
// For a process about to end, which would lose a move the server had not applied yet: waits
// until the server has applied every request sent, for at most `bound`. False when it had not
// by then, as a stopped server never does.
bool awaitApplied(xcb_connection_t *connection, std::chrono::milliseconds bound);

} // namespace XcbPointer
