#include "screen_shot.h"

#include <QSysInfo>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};

template<typename Reply> using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

// Format_RGB32 is 0xffRRGGBB in host order: that is what a 24-bit true-colour server with
// 32-bit pixels in host byte order sends.
bool sendsRgb32(xcb_connection_t *connection, const xcb_get_image_reply_t &image)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const bool hostLittleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != hostLittleEndian)
        return false;
    bool thirtyTwoBits = false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format)) {
        if (format.data->depth == image.depth)
            thirtyTwoBits = format.data->bits_per_pixel == 32;
    }
    if (!thirtyTwoBits)
        return false;
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen)) {
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem;
             xcb_depth_next(&depth)) {
            for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
                 xcb_visualtype_next(&visual)) {
                if (visual.data->visual_id == image.visual)
                    return visual.data->red_mask == 0xff0000 && visual.data->green_mask == 0xff00
                            && visual.data->blue_mask == 0xff;
            }
        }
    }
    return false;
}

} // namespace

QImage grabWindow(xcb_connection_t *connection, xcb_window_t window)
{
    const ReplyPointer<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return {};
    const ReplyPointer<xcb_get_image_reply_t> image(
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                              geometry->width, geometry->height, ~0u),
                                nullptr));
    if (!image || !sendsRgb32(connection, *image))
        return {};
    QImage result(geometry->width, geometry->height, QImage::Format_RGB32);
    const auto rowBytes = std::size_t(geometry->width) * 4;
    if (std::size_t(xcb_get_image_data_length(image.get())) < rowBytes * geometry->height)
        return {};
    const std::uint8_t *data = xcb_get_image_data(image.get());
    for (int y = 0; y < result.height(); ++y) {
        // The unused top byte is whatever the server holds; RGB32 wants it 0xff.
        auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
        std::memcpy(row, data + y * rowBytes, rowBytes);
        for (int x = 0; x < result.width(); ++x)
            row[x] |= 0xff000000u;
    }
    return result;
}
