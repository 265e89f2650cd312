#pragma once

#include "geometry.h"

// The drops' sprites over a black background that covers the whole window, in the window's
// pixels. The front end owns the drop picture and stretches it to each sprite's size.
class SpriteLayer
{
public:
    virtual ~SpriteLayer() = default;

    virtual void setPicture(int index, Size size) = 0;
    virtual void place(int index, const Rect &rect, bool visible) = 0;
    // Applies the placements made since the last call.
    virtual void commit() = 0;
};
