#pragma once

#include "drop_field.h"
#include "drop_picture.h"
#include "shm_buffer.h"
#include "surface_sprites.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

class FieldLayout;
struct wl_shm;

// The drops painted into a buffer of each surface's size, for compositors without subsurfaces
// or a viewporter. Each frame repaints only the rectangles that drops leave and enter, in one
// of two buffers per surface, so that the compositor can read the other meanwhile.
class PaintedSprites : public SurfaceSprites
{
public:
    // Both lists are the view's and stay in step with each other.
    PaintedSprites(wl_shm *shm, const std::vector<std::unique_ptr<SaverSurface>> &surfaces,
                   const FieldLayout &layout);
    ~PaintedSprites() override;

    void setPicture(int index, Size size) override;
    void place(int index, const Rect &rect, bool visible) override;
    void commit() override;
    void cover(SaverSurface &surface) override;
    void forget(SaverSurface &surface) override;

private:
    struct Sprite
    {
        Size size;
        std::vector<std::uint32_t> pixels;
        Rect rect;
        bool visible = false;
    };
    // A buffer and the drops last painted in it, in its pixels.
    struct Frame
    {
        std::unique_ptr<ShmBuffer> buffer;
        std::vector<Rect> painted;
    };
    struct Painted
    {
        std::array<Frame, 2> frames;
        // The one last shown; -1 before the first.
        int shown = -1;
    };

    void paint(SaverSurface &surface, int output, bool whole);
    // The drops as they fall on the output, in its buffer's pixels.
    std::vector<std::pair<int, Rect>> dropsOn(int output) const;

    wl_shm *m_shm;
    const std::vector<std::unique_ptr<SaverSurface>> &m_surfaces;
    const FieldLayout &m_layout;
    DropPicture m_imgall;
    std::array<Sprite, DropField::DropTotal> m_sprites;
    std::map<const SaverSurface *, Painted> m_painted;
};
