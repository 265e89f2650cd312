#pragma once

#include "shm_buffer.h"
#include "surface_sprites.h"

#include <map>

// The drops painted into a buffer of each surface's size, for compositors without subsurfaces
// or a viewporter. Each frame repaints only the rectangles that drops leave and enter, in one
// of two buffers per surface, so that the compositor can read the other meanwhile.
class PaintedSprites : public SurfaceSprites
{
public:
    PaintedSprites(const WaylandGlobals &globals,
                   const std::vector<std::unique_ptr<SaverSurface>> &surfaces,
                   const FieldLayout &layout);
    ~PaintedSprites() override;

    void setPicture(int index, Size size) override;
    void commit() override;
    void cover(SaverSurface &surface) override;
    void forget(SaverSurface &surface) override;

private:
    struct Picture
    {
        Size size;
        std::vector<std::uint32_t> pixels;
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

    std::array<Picture, DropField::DropTotal> m_pictures;
    std::map<const SaverSurface *, Painted> m_painted;
};
