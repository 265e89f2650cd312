#include "pointer_cursor.h"

#include <xcb/xfixes.h>

#include <cstdlib>

QImage pointerCursor(xcb_connection_t *connection)
{
    // The server answers XFixes requests only once a client has said which version it speaks.
    std::free(xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, 0),
            nullptr));
    xcb_xfixes_get_cursor_image_reply_t *reply = xcb_xfixes_get_cursor_image_reply(
            connection, xcb_xfixes_get_cursor_image(connection), nullptr);
    if (!reply)
        return {};
    const QImage cursor(
            reinterpret_cast<const uchar *>(xcb_xfixes_get_cursor_image_cursor_image(reply)),
            reply->width, reply->height, QImage::Format_ARGB32_Premultiplied);
    // A copy, since the reply's memory goes.
    const QImage picture = cursor.copy();
    std::free(reply);
    return picture;
}
