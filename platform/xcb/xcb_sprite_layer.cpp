#include "xcb_sprite_layer.h"

#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// Clamps a length to the protocol's 16-bit size fields: 0 becomes 1 and 70000 becomes 65535, where
// a bare cast would wrap 70000 to 4464.
std::uint16_t toWire(std::int32_t length)
{
    // X has no window or pixmap of no size.
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(length, 1, 0xffff));
}

} // namespace

std::unique_ptr<XcbSpriteLayer> XcbSpriteLayer::create(xcb_connection_t *connection,
                                                       const xcb_screen_t &screen,
                                                       xcb_window_t parent, Size size)
{
    // Both requests are sent before either reply is awaited, so the two answers cost one round
    // trip.
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection, parent);
    const xcb_get_window_attributes_cookie_t attributesCookie
            = xcb_get_window_attributes(connection, parent);
    // For a parent the server does not know, the reply is null; the error itself is dropped
    // because no place for it is passed.
    xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(connection, geometryCookie, nullptr);
    xcb_get_window_attributes_reply_t *attributes
            = xcb_get_window_attributes_reply(connection, attributesCookie, nullptr);
    std::unique_ptr<XcbSpriteLayer> made;
    // An InputOnly window has nothing to show, and no window to show anything can go in it.
    if (geometry && attributes && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
        made.reset(new XcbSpriteLayer(
                connection, parent, size, geometry->depth,
                XcbColours(connection, screen, attributes->visual, attributes->colormap)));
    }
    // xcb hands over replies as malloc'ed memory that the caller frees; free() accepts the null of
    // a failed request.
    std::free(geometry);
    std::free(attributes);
    return made;
}

XcbSpriteLayer::XcbSpriteLayer(xcb_connection_t *connection, xcb_window_t parent, Size size,
                               std::uint8_t depth, XcbColours colours)
    : m_connection(connection)
    , m_depth(depth)
    , m_colours(colours)
    , m_canvas(xcb_generate_id(connection))
    , m_gc(xcb_generate_id(connection))
{
    // A palette's colours are asked of the server: all of the picture's now, before the loop
    // runs, so that no picture drawn later waits for an answer. Stretched, it has no others.
    for (const std::uint32_t rgb : m_imgall.scaled(m_imgall.size()))
        m_colours.pixel(rgb);
    // The canvas selects no exposures: moving a sprite exposes only the canvas, which the
    // server repaints black on its own without telling anyone. It hears whether a window covers
    // it (and so the saver, in its window or a daemon's) whole, which its own sprites do not
    // count for.
    const std::uint32_t values[] = {m_colours.pixel(0x000000), XCB_EVENT_MASK_VISIBILITY_CHANGE};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_canvas, parent, 0, 0,
                      toWire(size.width), toWire(size.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(m_connection, m_canvas);
    xcb_create_gc(m_connection, m_gc, m_canvas, 0, nullptr);
}

XcbSpriteLayer::~XcbSpriteLayer()
{
    for (const Sprite &sprite : m_sprites) {
        if (sprite.pixmap != XCB_NONE)
            xcb_free_pixmap(m_connection, sprite.pixmap);
    }
    xcb_free_gc(m_connection, m_gc);
    // Destroying the canvas destroys the sprite windows inside it too, so the loop above has only
    // pixmaps to free.
    xcb_destroy_window(m_connection, m_canvas);
    xcb_flush(m_connection);
}

// Splits each row into runs of equal pixels and gathers them by colour, so the foreground changes
// once per colour. A row A A B A gives A the runs at x 0 (2 wide) and x 3 (1 wide), and B the one
// at x 2.
void XcbSpriteLayer::paint(xcb_pixmap_t pixmap, Size size)
{
    // The picture has few colours: each is one fill of the runs of pixels that hold it.
    const std::vector<std::uint32_t> pixels = m_imgall.scaled(size);
    std::map<std::uint32_t, std::vector<xcb_rectangle_t>> runs;
    for (std::int32_t y = 0; y < size.height; ++y) {
        const std::uint32_t *row = pixels.data() + std::size_t(y) * std::size_t(size.width);
        for (std::int32_t x = 0; x < size.width;) {
            std::int32_t end = x + 1;
            while (end < size.width && row[end] == row[x])
                ++end;
            runs[row[x]].push_back({std::int16_t(x), std::int16_t(y), std::uint16_t(end - x), 1});
            x = end;
        }
    }
    for (const auto &[rgb, rectangles] : runs) {
        const std::uint32_t foreground[] = {m_colours.pixel(rgb)};
        xcb_change_gc(m_connection, m_gc, XCB_GC_FOREGROUND, foreground);
        xcb_poly_fill_rectangle(m_connection, pixmap, m_gc, std::uint32_t(rectangles.size()),
                                rectangles.data());
    }
}

// The index must lie within m_sprites; it is not checked.
void XcbSpriteLayer::setPicture(int index, Size size)
{
    Sprite &sprite = m_sprites[index];
    // The window may still have the old pixmap as its background; the server keeps the storage
    // until that use ends too.
    if (sprite.pixmap != XCB_NONE)
        xcb_free_pixmap(m_connection, sprite.pixmap);
    sprite.pixmap = xcb_generate_id(m_connection);
    const std::uint16_t width = toWire(size.width), height = toWire(size.height);
    xcb_create_pixmap(m_connection, m_depth, sprite.pixmap, m_canvas, width, height);
    // Painted at the clamped size, so that the whole pixmap gets filled: a new one has undefined
    // contents.
    paint(sprite.pixmap, {width, height});

    if (sprite.window == XCB_NONE) {
        sprite.window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = {sprite.pixmap};
        // The new window stays unmapped at 0, 0 until place() positions and shows it.
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, sprite.window, m_canvas, 0, 0, width,
                          height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXMAP, values);
    } else {
        // One array serves two requests: the first reads only the pixmap, the second starts at the
        // width.
        const std::uint32_t values[] = {sprite.pixmap, width, height};
        xcb_change_window_attributes(m_connection, sprite.window, XCB_CW_BACK_PIXMAP, values);
        xcb_configure_window(m_connection, sprite.window,
                             XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values + 1);
        // A new background does not repaint what is already shown. Width and height 0 mean up to
        // the window's far edges, so this clears it all.
        xcb_clear_area(m_connection, 0, sprite.window, 0, 0, 0, 0);
    }
}

void XcbSpriteLayer::place(int index, const Rect &rect, bool visible)
{
    Sprite &sprite = m_sprites[index];
    if (sprite.window == XCB_NONE)
        return;
    sprite.wanted = rect;
    sprite.wantedVisible = visible;
    sprite.placed = false;
}

void XcbSpriteLayer::sendPlacements()
{
    for (Sprite &sprite : m_sprites) {
        if (sprite.placed)
            continue;
        sprite.placed = true;
        if (sprite.wantedVisible) {
            const std::uint32_t values[]
                    = {std::uint32_t(sprite.wanted.left), std::uint32_t(sprite.wanted.top)};
            xcb_configure_window(m_connection, sprite.window,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        }
        if (sprite.wantedVisible != sprite.mapped) {
            if (sprite.wantedVisible)
                xcb_map_window(m_connection, sprite.window);
            else
                xcb_unmap_window(m_connection, sprite.window);
            sprite.mapped = sprite.wantedVisible;
        }
    }
}

bool XcbSpriteLayer::serverCaughtUp()
{
    if (!m_frameAsked)
        return true;
    void *answer = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (!xcb_poll_for_reply(m_connection, *m_frameAsked, &answer, &error))
        return false;
    std::free(answer);
    std::free(error);
    m_frameAsked.reset();
    return true;
}

// Resizes the canvas alone; sprites keep their size until setPicture() is called for them.
void XcbSpriteLayer::resize(Size size)
{
    const std::uint32_t values[] = {toWire(size.width), toWire(size.height)};
    xcb_configure_window(m_connection, m_canvas, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(m_connection);
}

void XcbSpriteLayer::commit()
{
    // A server that has not read the last frame yet gets no other: frames sent faster than it
    // reads would fill the connection until a write blocks, and then the loop would hear
    // nothing, not even a request to end. The placements wait, the latest ones only.
    if (!serverCaughtUp())
        return;
    sendPlacements();
    m_frameAsked = xcb_get_input_focus(m_connection).sequence;
    xcb_flush(m_connection);
}
