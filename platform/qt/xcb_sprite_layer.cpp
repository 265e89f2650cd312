/*
 * Draws each sprite as a child window of one black canvas, with a server-side pixmap as its
 * background. A sprite needs setImage before place has any effect, since setImage creates its
 * window. Both only queue requests in the connection's buffer; commit sends a tick's worth
 * together. Sizes and positions arrive in logical pixels and are scaled by m_ratio, which is
 * refreshed only in resize.
 */
#include "xcb_sprite_layer.h"

#include <QGuiApplication>
#include <QWindow>

#include <cmath>
#include <cstdlib>

namespace {

// The one layout we fill by hand: 32 bits a pixel in the host's byte order, as QImage holds it.
bool serverTakesHostPixels(xcb_connection_t *connection, std::uint8_t depth)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const bool hostLittleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    // Pixel data is sent as it lies in memory, so a server of the other byte order would show
    // swapped colour channels.
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != hostLittleEndian)
        return false;
    if (depth != 24 && depth != 32)
        return false;
    xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup);
    // A depth of 24 does not settle the storage: a server may pack it into 24 bits a pixel, which
    // would not match QImage's 32-bit rows.
    for (; format.rem; xcb_format_next(&format)) {
        if (format.data->depth == depth)
            return format.data->bits_per_pixel == 32;
    }
    return false;
}

} // namespace

std::unique_ptr<XcbSpriteLayer> XcbSpriteLayer::create(QWindow &window, xcb_window_t parent)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return nullptr;
    xcb_connection_t *connection = x11->connection();
    xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, parent), nullptr);
    if (!geometry)
        return nullptr;
    // The canvas and the sprite windows inherit the parent's depth, and a background pixmap must
    // have the same depth as its window.
    const std::uint8_t depth = geometry->depth;
    std::free(geometry);
    if (!serverTakesHostPixels(connection, depth))
        return nullptr;
    return std::unique_ptr<XcbSpriteLayer>(new XcbSpriteLayer(window, parent, connection, depth));
}

XcbSpriteLayer::XcbSpriteLayer(QWindow &window, xcb_window_t parent, xcb_connection_t *connection,
                               std::uint8_t depth)
    : QtSpriteLayer(window)
    , m_connection(connection)
    , m_depth(depth)
    , m_canvas(xcb_generate_id(connection))
    , m_gc(xcb_generate_id(connection))
    , m_ratio(window.devicePixelRatio())
{
    // Black pixel 0 holds for the true-colour depths that serverTakesHostPixels accepts. The
    // canvas selects no events: moving a sprite exposes only the canvas, which the server
    // repaints black on its own without telling anyone.
    const std::uint32_t values[] = {0};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_canvas, parent, 0, 0,
                      toNative(window.width()), toNative(window.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                      values);
    xcb_map_window(m_connection, m_canvas);
    // The context serves the pixmaps too, because it was made for a drawable of the same root and
    // depth.
    xcb_create_gc(m_connection, m_gc, m_canvas, 0, nullptr);
    xcb_flush(m_connection);
}

XcbSpriteLayer::~XcbSpriteLayer()
{
    // Sprite windows need no call of their own: destroying the canvas destroys its children.
    for (const Sprite &sprite : m_sprites) {
        if (sprite.pixmap != XCB_NONE)
            xcb_free_pixmap(m_connection, sprite.pixmap);
    }
    xcb_free_gc(m_connection, m_gc);
    xcb_destroy_window(m_connection, m_canvas);
    xcb_flush(m_connection);
}

std::uint32_t XcbSpriteLayer::toNative(int logical) const
{
    // Negative positions survive the cast: -10 at ratio 2 gives -20, whose low 16 bits the server
    // reads as a signed -20.
    return static_cast<std::uint32_t>(std::lround(logical * m_ratio));
}

void XcbSpriteLayer::setImage(int index, const QImage &picture)
{
    Sprite &sprite = m_sprites[index];
    // Gives 4 bytes a pixel and rows without padding, as the put-image request expects: 16 by 16
    // pixels make 1024 bytes.
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    // Safe while the window still shows it: the server drops the id at once but keeps the storage
    // as long as a window uses it as background.
    if (sprite.pixmap != XCB_NONE)
        xcb_free_pixmap(m_connection, sprite.pixmap);
    sprite.pixmap = xcb_generate_id(m_connection);
    const auto width = static_cast<std::uint16_t>(pixels.width());
    const auto height = static_cast<std::uint16_t>(pixels.height());
    xcb_create_pixmap(m_connection, m_depth, sprite.pixmap, m_canvas, width, height);
    xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, sprite.pixmap, m_gc, width, height, 0, 0,
                  0, m_depth, static_cast<std::uint32_t>(pixels.sizeInBytes()), pixels.constBits());

    // The first picture creates the window, at the canvas origin and unmapped, so nothing appears
    // until place maps it.
    if (sprite.window == XCB_NONE) {
        sprite.window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = {sprite.pixmap};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, sprite.window, m_canvas, 0, 0, width,
                          height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXMAP, values);
    } else {
        const std::uint32_t values[] = {sprite.pixmap};
        xcb_change_window_attributes(m_connection, sprite.window, XCB_CW_BACK_PIXMAP, values);
        // Changing the background does not repaint what is on the screen. Clearing does, and zero
        // width and height mean up to the window's edges.
        xcb_clear_area(m_connection, 0, sprite.window, 0, 0, 0, 0);
    }
}

void XcbSpriteLayer::place(int index, const Rect &rect, bool visible)
{
    Sprite &sprite = m_sprites[index];
    if (sprite.window == XCB_NONE)
        return;
    // Moved before it is mapped, so a sprite that reappears does not flash at its old position. A
    // hidden sprite is not moved at all.
    if (visible) {
        const std::uint32_t values[] = {toNative(rect.left), toNative(rect.top)};
        xcb_configure_window(m_connection, sprite.window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                             values);
    }
    // Sends a map or unmap request only on a change, so a sprite that stays visible costs one
    // request a tick.
    if (visible != sprite.mapped) {
        if (visible)
            xcb_map_window(m_connection, sprite.window);
        else
            xcb_unmap_window(m_connection, sprite.window);
        sprite.mapped = visible;
    }
}

void XcbSpriteLayer::resize(QSize size)
{
    // Read here, not per sprite and tick: Qt works it out anew on every call.
    m_ratio = m_window.devicePixelRatio();
    const std::uint32_t values[] = {toNative(size.width()), toNative(size.height())};
    xcb_configure_window(m_connection, m_canvas, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(m_connection);
}

void XcbSpriteLayer::commit()
{
    xcb_flush(m_connection);
}
