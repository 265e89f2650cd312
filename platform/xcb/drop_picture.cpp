/*
 * Decodes the built-in XPM picture once, in the constructor, into rows of 0xRRGGBB pixels, from
 * which scaled() makes copies of other sizes.
 */
#include "drop_picture.h"

#include <array>
#include <cstdio>

namespace {

#include "drop.xpm"

} // namespace

DropPicture::DropPicture()
{
    // The picture's header ("width height colours 1") and colour lines ("x c #rrggbb"), one
    // character a pixel.
    int colours = 0;
    std::sscanf(drop[0], "%d %d %d", &m_size.width, &m_size.height, &colours);
    std::array<std::uint32_t, 256> colourOf {};
    for (int i = 1; i <= colours; ++i) {
        unsigned rgb = 0;
        // Steps over the first character, the colour's key, which may itself be a blank.
        std::sscanf(drop[i] + 1, " c #%x", &rgb);
        colourOf[static_cast<unsigned char>(drop[i][0])] = rgb;
    }
    m_pixels.reserve(std::size_t(m_size.width) * std::size_t(m_size.height));
    // The pixel rows come after the header and the colour lines, hence 1 + colours + y.
    for (int y = 0; y < m_size.height; ++y) {
        for (int x = 0; x < m_size.width; ++x)
            m_pixels.push_back(colourOf[static_cast<unsigned char>(drop[1 + colours + y][x])]);
    }
}

std::vector<std::uint32_t> DropPicture::scaled(Size size) const
{
    std::vector<std::uint32_t> pixels;
    if (size.width <= 0 || size.height <= 0)
        return pixels;
    pixels.reserve(std::size_t(size.width) * std::size_t(size.height));
    for (std::int64_t y = 0; y < size.height; ++y) {
        // Takes the source row under the middle of the target row: from 4 rows to 2, rows 1 and 3.
        // As 2 * y + 1 is less than twice the height, the result stays inside the picture.
        const std::int64_t from = (2 * y + 1) * m_size.height / (2 * std::int64_t(size.height));
        for (std::int64_t x = 0; x < size.width; ++x) {
            const std::int64_t column = (2 * x + 1) * m_size.width / (2 * std::int64_t(size.width));
            pixels.push_back(m_pixels[std::size_t(from * m_size.width + column)]);
        }
    }
    return pixels;
}
