#pragma once

#include "geometry.h"

#include <cstdint>
#include <vector>

// The drop picture from assets/drop.xpm, built into the program, as colours 0xRRGGBB.
class DropPicture
{
public:
    DropPicture();

    Size size() const { return m_size; }
    // Stretched to size pixel by pixel, taking each pixel's colour from the picture's pixel
    // under its centre, so no colour appears that the picture does not hold; row by row.
    std::vector<std::uint32_t> scaled(Size size) const;

private:
    Size m_size;
    std::vector<std::uint32_t> m_pixels;
};
