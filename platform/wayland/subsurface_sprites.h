#pragma once

#include "shm_buffer.h"
#include "surface_sprites.h"

// The drops as subsurfaces of each output's saver surface, each with the drop picture in a small
// buffer of its own: the compositor moves them, so a tick sends a few requests and the program
// keeps no buffer of the screen's size. A drop that crosses outputs stands on each. Each output
// gets the picture drawn at its own scale, fractional ones too, so that the compositor shows its
// pixels one to one rather than blending them down from the densest output's.
class SubsurfaceSprites : public SurfaceSprites
{
public:
    SubsurfaceSprites(const WaylandGlobals &globals,
                      const std::vector<std::unique_ptr<SaverSurface>> &surfaces,
                      const FieldLayout &layout);

    // The middle of a black 3 x 3 buffer, stretched over the surface by the viewporter.
    void cover(SaverSurface &surface) override;
    // A surface's subsurfaces go with it.
    void forget(SaverSurface &) override { }

    void setPicture(int index, Size size) override;
    void commit() override;

private:
    // The drop's picture in so many pixels, drawn when first asked for.
    ShmBuffer *picture(int index, Size pixels);

    std::unique_ptr<ShmBuffer> m_black;
    // Per drop, its picture at each size an output's scale asks for.
    std::array<std::vector<std::unique_ptr<ShmBuffer>>, DropField::DropTotal> m_pictures;
    std::vector<std::unique_ptr<ShmBuffer>> m_retired;
};
