#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>

// Fifteen sprites over a black background that covers the whole window. Rectangles are in the
// window's logical pixels; a sprite's picture is already scaled to its rectangle's size.
class SpriteLayer
{
public:
    static constexpr int SpriteCount = 15;

    virtual ~SpriteLayer() = default;

    virtual void setPicture(int index, const QImage &picture) = 0;
    virtual void place(int index, const QRect &rect, bool visible) = 0;
    // The window's size changed.
    virtual void resize(QSize size) = 0;
    // The window system asks for these pixels to be drawn again.
    virtual void expose(const QRegion &region) = 0;
    // Applies the placements made since the last call.
    virtual void commit() = 0;
};
