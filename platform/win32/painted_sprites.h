#pragma once

#include "sprite_layer.h"

#include <windows.h>

#include <vector>

// Sprites over the black of a window, painted with GDI. A commit repaints only the rectangles
// that sprites have left or entered since the last one, so what a tick costs does not grow with
// the screen. Rectangles are in the window's pixels.
//
// The sprites move one at a time, each with one piece of the screen round its old place and its
// new one, so that whenever the screen is looked at between two pieces, every sprite is on it
// once: at its new place if it has moved, at its old one if not yet. Under Wine a piece is drawn
// only once the X server has taken the earlier ones it meets, which it would otherwise read as
// they are later.
class PaintedSprites : public SpriteLayer
{
public:
    // picture: the drop picture, at its own size; stays the caller's.
    PaintedSprites(HWND window, HBITMAP picture, int count);
    ~PaintedSprites();
    PaintedSprites(const PaintedSprites &) = delete;
    PaintedSprites &operator=(const PaintedSprites &) = delete;

    // Stretches the picture to the size once here rather than on every draw.
    void setPicture(int index, Size size) override;
    void place(int index, const Rect &rect, bool visible) override;
    // Paints what the placements since the last commit changed.
    void commit() override;
    // Paints the area anew, for WM_PAINT.
    void paint(HDC target, const RECT &area);

private:
    struct Sprite
    {
        HBITMAP picture = nullptr;
        // As the screen shows it.
        RECT rect {};
        bool visible = false;
        // As the placements since the last commit asked.
        RECT placed {};
        bool placedVisible = false;
        bool changed = false;
    };

    void compose(HDC target, const RECT &area);
    // The area's black and sprites, drawn with the area's top-left corner at `at`.
    void drawArea(HDC target, const RECT &area, POINT at);
    // Whether the area meets a piece that the X server may not have read yet.
    bool unread(const RECT &area) const;
    void awaitScreen();
    HDC bufferFor(HDC target, SIZE size);

    HWND m_window;
    HBITMAP m_picture;
    std::vector<Sprite> m_sprites;
    HDC m_pictureDc;
    HDC m_bufferDc;
    // Under Wine only: see awaitScreen().
    HDC m_screenDc;
    // The pieces sent since the server last took everything.
    std::vector<RECT> m_unread;
    HBITMAP m_buffer = nullptr;
    HGDIOBJ m_bufferDefault = nullptr;
    SIZE m_bufferSize {};
};
