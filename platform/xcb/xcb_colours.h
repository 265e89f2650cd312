#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <map>

// The description of one of the screen's visuals; null for an id it does not offer.
const xcb_visualtype_t *findVisual(const xcb_screen_t &screen, xcb_visualid_t id);

// Colours as the pixel values of one window's visual: worked out from its masks where the
// visual is true colour, else the nearest that its colormap offers.
class XcbColours
{
public:
    XcbColours(xcb_connection_t *connection, const xcb_screen_t &screen, xcb_visualid_t visual,
               xcb_colormap_t colormap);

    // rgb as 0xRRGGBB.
    std::uint32_t pixel(std::uint32_t rgb);

private:
    xcb_connection_t *m_connection;
    xcb_colormap_t m_colormap;
    const xcb_visualtype_t *m_visual = nullptr;
    std::map<std::uint32_t, std::uint32_t> m_allocated;
};
