#include "xcb_pointer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
using PointerReply = std::unique_ptr<xcb_query_pointer_reply_t, FreeReply>;

PointerReply queryPointer(xcb_connection_t *connection, xcb_window_t root)
{
    return PointerReply(
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
}

std::int16_t toWire(std::int32_t coordinate)
{
    // The wire holds 16 bits; a larger value must still land at the far edge, not wrap round.
    return static_cast<std::int16_t>(
            std::clamp<std::int32_t>(coordinate, std::numeric_limits<std::int16_t>::min(),
                                     std::numeric_limits<std::int16_t>::max()));
}

} // namespace

std::optional<Point> XcbPointer::position(xcb_connection_t *connection, xcb_window_t root)
{
    const PointerReply reply = queryPointer(connection, root);
    if (!reply || !reply->same_screen)
        return std::nullopt;
    return Point {reply->root_x, reply->root_y};
}

void XcbPointer::moveTo(xcb_connection_t *connection, xcb_window_t root, Point position)
{
    // Relative to this screen's root, which also brings the pointer to this screen.
    xcb_warp_pointer(connection, XCB_NONE, root, 0, 0, 0, 0, toWire(position.x),
                     toWire(position.y));
    // Waiting for a reply is the round trip that makes sure the warp has been applied: a process
    // that ends right after a bare warp loses it at times.
    queryPointer(connection, root);
}
