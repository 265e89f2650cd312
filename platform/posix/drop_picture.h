#pragma once

#include "geometry.h"

#include <cstdint>
#include <vector>

// The drop picture (assets/drop.xpm) as the toolkit-free front ends draw it: 32-bit pixels,
// 0x00RRGGBB in the host's byte order, row by row. That is wl_shm's XRGB8888 and an X server's
// 24-bit true colour alike.
class DropPicture
{
public:
    // The picture as drawn, at its own size.
    DropPicture();
    // An XPM's lines, as an XPM file declares them; width 0 when they are not one we can read.
    explicit DropPicture(const char *const *xpm);

    Size size() const { return m_size; }
    // Stretched to size by whole source pixels, without blending, as the other front ends
    // stretch it: the sprites show only the picture's own greys.
    std::vector<std::uint32_t> scaled(Size size) const;

private:
    Size m_size;
    std::vector<std::uint32_t> m_pixels;
};
