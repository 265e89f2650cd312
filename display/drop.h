#pragma once

#include <cstdint>

// One drop; every length is in twips. Positions are 32-bit so that fields wider than the
// 16-bit range (any screen above about 2184 pixels) step the same way as narrower ones.
struct Drop
{
    int number = 0;
    int width = 0;
    int height = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    int dx = 0;
    int dy = 0;
    bool hasPicture = false;
    bool visible = false;
};
