/*
 * Copies a window's pixels from the X server into a QImage. grabWindow() asks for the window's
 * size, then for an image of that size, and layoutOf() looks up the image's depth and visual in
 * the server's setup to find the QImage format that reads them. A layout that fits neither known
 * format gives a null image rather than wrong colours.
 */
#include "screen_shot.h"

#include <QSysInfo>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb allocates replies with malloc(), so a unique_ptr must release them with free() and not with
// delete.
struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};

template<typename Reply> using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

// The defaults stand for an unknown layout, which grabWindow() turns down.
struct Layout
{
    QImage::Format format = QImage::Format_Invalid;
    int bitsPerPixel = 0;
    int scanlinePad = 0;
};

// Format_RGB32 is 0xffRRGGBB in host order: what a 24-bit true-colour server with 32-bit pixels
// in host byte order sends; Format_RGB16 is 5, 6 and 5 bits of red, green and blue, what a
// 16-bit one sends.
Layout layoutOf(xcb_connection_t *connection, const xcb_get_image_reply_t &image)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const bool hostLittleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    // Pixels in the other byte order would have to be swapped, which is not done here, so such a
    // server gets no layout.
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != hostLittleEndian)
        return {};
    Layout layout;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format)) {
        // The depth counts the bits that carry colour, not the space a pixel takes: one of depth
        // 24 is commonly stored in 32 bits.
        if (format.data->depth == image.depth) {
            layout.bitsPerPixel = format.data->bits_per_pixel;
            layout.scanlinePad = format.data->scanline_pad;
        }
    }
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen)) {
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem;
             xcb_depth_next(&depth)) {
            for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
                 xcb_visualtype_next(&visual)) {
                if (visual.data->visual_id != image.visual)
                    continue;
                const xcb_visualtype_t &type = *visual.data;
                if (layout.bitsPerPixel == 32 && type.red_mask == 0xff0000
                    && type.green_mask == 0xff00 && type.blue_mask == 0xff)
                    layout.format = QImage::Format_RGB32;
                else if (layout.bitsPerPixel == 16 && type.red_mask == 0xf800
                         && type.green_mask == 0x7e0 && type.blue_mask == 0x1f)
                    layout.format = QImage::Format_RGB16;
                // The image's visual settles the answer; when its masks fit neither case, the
                // format is still invalid.
                return layout;
            }
        }
    }
    return {};
}

} // namespace

QImage grabWindow(xcb_connection_t *connection, xcb_window_t window)
{
    const ReplyPointer<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return {};
    // ~0u asks for all planes. The server refuses a window that is not viewable or reaches off the
    // screen, or one that has shrunk since its size was read; the result is then null.
    const ReplyPointer<xcb_get_image_reply_t> image(
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                              geometry->width, geometry->height, ~0u),
                                nullptr));
    if (!image)
        return {};
    const Layout layout = layoutOf(connection, *image);
    if (layout.format == QImage::Format_Invalid || layout.scanlinePad < 8)
        return {};
    const std::size_t pad = std::size_t(layout.scanlinePad);
    // Rows are filled up to a whole number of pads. With 101 pixels of 16 bits and a pad of 32,
    // 1616 bits become (1616 + 31) / 32 = 51 pads, or 204 bytes.
    const std::size_t rowBytes
            = (std::size_t(geometry->width) * std::size_t(layout.bitsPerPixel) + pad - 1) / pad
            * pad / 8;
    // QImage trusts the sizes it is given, so shorter data would have it read past the end of the
    // reply.
    if (std::size_t(xcb_get_image_data_length(image.get())) < rowBytes * geometry->height)
        return {};
    // This image only points into the reply, so it must not be used once `image` is gone.
    const QImage wire(xcb_get_image_data(image.get()), geometry->width, geometry->height,
                      qsizetype(rowBytes), layout.format);
    // A deep copy, and the unused top byte of 32-bit pixels, whatever the server holds, made
    // 0xff as RGB32 wants it.
    QImage result = wire.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            row[x] |= 0xff000000u;
    }
    return result.convertToFormat(QImage::Format_RGB32);
}
