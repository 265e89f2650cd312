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

std::optional<XcbPointer::Place> XcbPointer::where(xcb_connection_t *connection)
{
    // Asked of any root, the server answers with the root of the pointer's own screen.
    const xcb_window_t anyRoot = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const PointerReply reply = queryPointer(connection, anyRoot);
    if (!reply)
        return std::nullopt;
    return Place {reply->root, {reply->root_x, reply->root_y}};
}

void XcbPointer::moveTo(xcb_connection_t *connection, xcb_window_t root, Point position)
{
    xcb_warp_pointer(connection, XCB_NONE, root, 0, 0, 0, 0, toWire(position.x),
                     toWire(position.y));
    // Waiting for a reply is the round trip that makes sure the warp has been applied: a process
    // that ends right after a bare warp loses it at times.
    queryPointer(connection, root);
}
