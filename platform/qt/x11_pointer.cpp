#include "x11_pointer.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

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

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

PointerReply queryPointer(xcb_connection_t *connection)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    return PointerReply(
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
}

std::int16_t toWire(int coordinate)
{
    // The wire holds 16 bits; a larger value must still land at the far edge, not wrap round.
    return static_cast<std::int16_t>(std::clamp<int>(coordinate,
                                                     std::numeric_limits<std::int16_t>::min(),
                                                     std::numeric_limits<std::int16_t>::max()));
}

} // namespace

std::optional<QPoint> X11Pointer::position()
{
    xcb_connection_t *c = connection();
    if (!c)
        return std::nullopt;
    const PointerReply reply = queryPointer(c);
    if (!reply)
        return std::nullopt;
    return QPoint(reply->root_x, reply->root_y);
}

bool X11Pointer::moveTo(QPoint position)
{
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    const PointerReply before = queryPointer(c);
    if (!before)
        return false;
    xcb_warp_pointer(c, XCB_NONE, before->root, 0, 0, 0, 0, toWire(position.x()),
                     toWire(position.y()));
    // Waiting for a reply is the round trip that makes sure the warp has been applied: a process
    // that ends right after a bare warp loses it at times.
    queryPointer(c);
    return true;
}
