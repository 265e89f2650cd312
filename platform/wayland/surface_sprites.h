#pragma once

#include "drop_field.h"
#include "drop_picture.h"
#include "sprite_layer.h"

#include <array>
#include <memory>
#include <vector>

class FieldLayout;
class SaverSurface;
class ShmBuffer;
class WaylandGlobals;

// The drops over the saver's surfaces, one per output, in field pixels: where each is and
// whether it shows, for the two ways of drawing them to read as they commit.
class SurfaceSprites : public SpriteLayer
{
public:
    // Both lists are the view's and stay in step with each other.
    SurfaceSprites(const WaylandGlobals &globals,
                   const std::vector<std::unique_ptr<SaverSurface>> &surfaces,
                   const FieldLayout &layout);

    void place(int index, const Rect &rect, bool visible) final;
    // Gives a surface that has just taken a new size the black and the drops it shows.
    virtual void cover(SaverSurface &surface) = 0;
    // The surface is about to go.
    virtual void forget(SaverSurface &surface) = 0;

protected:
    struct Placed
    {
        Rect rect;
        bool visible = false;
    };

    // Black, of the size given.
    std::unique_ptr<ShmBuffer> createBuffer(Size size) const;

    const WaylandGlobals &m_globals;
    const std::vector<std::unique_ptr<SaverSurface>> &m_surfaces;
    const FieldLayout &m_layout;
    const DropPicture m_imgall;
    std::array<Placed, DropField::DropTotal> m_placed;
};
