#pragma once

#include <cmath>
#include <cstdint>

// Positions and sizes as the core and every front end exchange them.
struct Point
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

struct Size
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const Size &, const Size &) = default;
};

struct Rect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const Rect &, const Rect &) = default;

    bool contains(Point p) const
    {
        return p.x >= left && p.x < left + width && p.y >= top && p.y < top + height;
    }
    Size size() const { return {width, height}; }
};

// 15 by 15 on a standard 96-dots-per-inch display.
struct TwipsPerPixel
{
    double x = 15.0;
    double y = 15.0;
    friend bool operator==(const TwipsPerPixel &, const TwipsPerPixel &) = default;
};

// The scale that a screen has when nothing says otherwise.
inline constexpr double StandardDotsPerInch = 96.0;

// From half the standard scale to five times it. Beyond that a setting is a mistake rather than
// a screen (it would shrink the screen to a few pixels, or ask for pictures of gigabytes), and
// the front ends take it as not set.
inline bool isPlausibleDotsPerInch(double dotsPerInch)
{
    return dotsPerInch >= StandardDotsPerInch / 2 && dotsPerInch <= StandardDotsPerInch * 5;
}

// A twip is 1/1440 inch.
inline TwipsPerPixel twipsPerPixelAt(double dotsPerInchX, double dotsPerInchY)
{
    constexpr double TwipsPerInch = 1440.0;
    return {TwipsPerInch / dotsPerInchX, TwipsPerInch / dotsPerInchY};
}

// The one conversion between twips and pixels, rounding to the nearest whole number.
inline std::int32_t toPixels(std::int32_t twips, double twipsPerPixel)
{
    return static_cast<std::int32_t>(std::lround(twips / twipsPerPixel));
}

inline Rect toPixels(const Rect &twips, TwipsPerPixel scale)
{
    return {toPixels(twips.left, scale.x), toPixels(twips.top, scale.y),
            toPixels(twips.width, scale.x), toPixels(twips.height, scale.y)};
}

inline Size toTwips(Size pixels, TwipsPerPixel scale)
{
    return {static_cast<std::int32_t>(std::lround(pixels.width * scale.x)),
            static_cast<std::int32_t>(std::lround(pixels.height * scale.y))};
}
