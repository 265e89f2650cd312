/*
 * Turns 0xRRGGBB colours into pixel values for one visual. The constructor looks the visual up and
 * keeps it only if it is true colour; pixel() then computes from its masks without asking the
 * server. Otherwise each new colour costs one round trip and is remembered.
 */
#include "xcb_colours.h"

#include <bit>
#include <cstdlib>

// The result points into the screen's own data, so the caller must not free it.
const xcb_visualtype_t *findVisual(const xcb_screen_t &screen, xcb_visualid_t id)
{
    for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(&screen); depth.rem;
         xcb_depth_next(&depth)) {
        for (xcb_visualtype_iterator_t visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual)) {
            if (visual.data->visual_id == id)
                return visual.data;
        }
    }
    return nullptr;
}

namespace {

// One 8-bit channel into the bits of mask.
std::uint32_t toChannel(std::uint32_t value, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t top = mask >> shift;
    // Adding 127 rounds to nearest: 128 under mask 0xf800 has top 31, gives 4095 / 255 = 16, and
    // lands as 0x8000.
    return ((value * top + 127) / 255) << shift;
}

} // namespace

XcbColours::XcbColours(xcb_connection_t *connection, const xcb_screen_t &screen,
                       xcb_visualid_t visual, xcb_colormap_t colormap)
    : m_connection(connection)
    , m_colormap(colormap)
{
    const xcb_visualtype_t *type = findVisual(screen, visual);
    if (type && type->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
        m_visual = type;
}

std::uint32_t XcbColours::pixel(std::uint32_t rgb)
{
    const std::uint32_t red = (rgb >> 16) & 0xff, green = (rgb >> 8) & 0xff, blue = rgb & 0xff;
    if (m_visual) {
        return toChannel(red, m_visual->red_mask) | toChannel(green, m_visual->green_mask)
                | toChannel(blue, m_visual->blue_mask);
    }
    if (const auto known = m_allocated.find(rgb); known != m_allocated.end())
        return known->second;
    // The server takes 16-bit channels; times 257 maps 0xff to 0xffff exactly.
    xcb_alloc_color_reply_t *reply = xcb_alloc_color_reply(
            m_connection,
            xcb_alloc_color(m_connection, m_colormap, std::uint16_t(red * 257),
                            std::uint16_t(green * 257), std::uint16_t(blue * 257)),
            nullptr);
    const std::uint32_t pixel = reply ? reply->pixel : 0;
    std::free(reply);
    // A failed allocation is kept too, as pixel 0, so that colour is not asked for again.
    m_allocated.emplace(rgb, pixel);
    return pixel;
}
