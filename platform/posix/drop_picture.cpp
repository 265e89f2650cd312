/*
 * Reads the XPM compiled into the program and hands out its pixels at any size. The constructor
 * goes through the lines in their fixed order, header, colours, rows, and builds a palette that
 * turns each row's characters into pixels. scaled() then picks from those pixels and leaves them
 * unchanged.
 */
#include "drop_picture.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>

namespace {

#include "drop.xpm"

// "#RRGGBB"; anything else (a colour name, "None") reads as black, the saver's background.
std::uint32_t parseColour(std::string_view text)
{
    std::uint32_t value = 0;
    if (text.size() == 7 && text[0] == '#')
        std::from_chars(text.data() + 1, text.data() + text.size(), value, 16);
    return value;
}

// The colour of the "c" key in a colour line's definition part.
std::string_view colourKey(std::string_view definition)
{
    // In " c #101010" the key is found at 1 and the value starts at 3.
    const std::size_t key = definition.find("c ");
    if (key == std::string_view::npos)
        return {};
    std::string_view value = definition.substr(key + 2);
    // When only spaces follow, the search gives npos; min() cuts that to the length, which leaves
    // an empty value and so black.
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    return value.substr(0, value.find(' '));
}

} // namespace

DropPicture::DropPicture()
    : DropPicture(drop)
{ }

DropPicture::DropPicture(const char *const *xpm)
{
    int width = 0, height = 0, colours = 0, perPixel = 0;
    const std::string_view header = xpm[0];
    const char *at = header.data();
    const char *end = at + header.size();
    // from_chars() skips no spaces, hence the inner loop. A field that is missing or no number
    // stays 0 and is turned away below.
    for (int *field : {&width, &height, &colours, &perPixel}) {
        while (at < end && *at == ' ')
            ++at;
        at = std::from_chars(at, end, *field).ptr;
    }
    if (width <= 0 || height <= 0 || colours <= 0 || perPixel <= 0)
        return;
    // The keys are views into the XPM's own lines, which outlive this map.
    std::map<std::string_view, std::uint32_t> palette;
    for (int i = 1; i <= colours; ++i) {
        const std::string_view line = xpm[i];
        if (line.size() < static_cast<std::size_t>(perPixel))
            return;
        palette[line.substr(0, perPixel)] = parseColour(colourKey(line.substr(perPixel)));
    }
    m_pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // With 5 colours the first row is xpm[6], after the header and the colour lines.
        const std::string_view row = xpm[1 + colours + y];
        if (row.size() < static_cast<std::size_t>(width) * perPixel) {
            m_pixels.clear();
            return;
        }
        for (int x = 0; x < width; ++x) {
            const auto colour = palette.find(row.substr(x * perPixel, perPixel));
            m_pixels.push_back(colour == palette.end() ? 0 : colour->second);
        }
    }
    // Set last, so that each early return above leaves the size as it began.
    m_size = {width, height};
}

std::vector<std::uint32_t> DropPicture::scaled(Size size) const
{
    std::vector<std::uint32_t> pixels;
    if (m_size.width == 0 || size.width <= 0 || size.height <= 0)
        return pixels;
    pixels.reserve(static_cast<std::size_t>(size.width) * size.height);
    // Each target pixel takes the source pixel under its centre.
    for (std::int32_t y = 0; y < size.height; ++y) {
        // Halving 4 rows to 2 takes rows 1 * 4 / 4 = 1 and 3 * 4 / 4 = 3. 2 * y + 1 stays below
        // twice the target height, so the result is always below the source height.
        const std::int64_t sourceY = (2 * y + 1) * std::int64_t {m_size.height} / (2 * size.height);
        for (std::int32_t x = 0; x < size.width; ++x) {
            const std::int64_t sourceX
                    = (2 * x + 1) * std::int64_t {m_size.width} / (2 * size.width);
            pixels.push_back(m_pixels[sourceY * m_size.width + sourceX]);
        }
    }
    return pixels;
}
