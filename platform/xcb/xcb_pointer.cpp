#include "xcb_pointer.h"

#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <poll.h>

namespace {

std::int16_t toWire(std::int32_t coordinate)
{
    // The wire holds 16 bits; a larger value must still land at the far edge, not wrap round.
    return static_cast<std::int16_t>(
            std::clamp<std::int32_t>(coordinate, std::numeric_limits<std::int16_t>::min(),
                                     std::numeric_limits<std::int16_t>::max()));
}

} // namespace

unsigned int XcbPointer::ask(xcb_connection_t *connection)
{
    // Asked of any root, the server answers with the root of the pointer's own screen.
    const xcb_window_t anyRoot = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    return xcb_query_pointer(connection, anyRoot).sequence;
}

std::optional<XcbPointer::Place> XcbPointer::placeIn(void *answer)
{
    const auto *reply = static_cast<xcb_query_pointer_reply_t *>(answer);
    std::optional<Place> place;
    if (reply)
        place = Place {reply->root, {reply->root_x, reply->root_y}};
    std::free(answer);
    return place;
}

void XcbPointer::moveTo(xcb_connection_t *connection, xcb_window_t root, Point position)
{
    xcb_warp_pointer(connection, XCB_NONE, root, 0, 0, 0, 0, toWire(position.x),
                     toWire(position.y));
    xcb_flush(connection);
}

bool XcbPointer::awaitApplied(xcb_connection_t *connection, std::chrono::milliseconds bound)
{
    // Answered only once everything sent before has been carried out.
    const unsigned int asked = xcb_get_input_focus(connection).sequence;
    xcb_flush(connection);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const pollfd readable = {xcb_get_file_descriptor(connection), POLLIN, 0};
    while (!xcb_connection_has_error(connection)) {
        void *answer = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (xcb_poll_for_reply(connection, asked, &answer, &error)) {
            std::free(answer);
            std::free(error);
            return true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        pollfd wait = readable;
        if (left.count() <= 0 || ::poll(&wait, 1, int(left.count())) <= 0)
            return false;
        // Reads what came in; the events no longer matter to a process that ends.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
            std::free(event);
    }
    return false;
}
