#pragma once

#include "drop_field.h"
#include "drop_picture.h"
#include "shm_buffer.h"
#include "surface_sprites.h"

#include <array>
#include <memory>
#include <vector>

class FieldLayout;
class SaverSurface;
struct wl_shm;

// The drops as subsurfaces of each output's saver surface, each with the drop picture in a small
// buffer of its own: the compositor moves them, so a tick sends a few requests and the program
// keeps no buffer of the screen's size. A drop that crosses outputs stands on each.
class SubsurfaceSprites : public SurfaceSprites
{
public:
    // Both lists are the view's and stay in step with each other.
    SubsurfaceSprites(wl_shm *shm, const std::vector<std::unique_ptr<SaverSurface>> &surfaces,
                      const FieldLayout &layout);

    // The middle of a black 3 x 3 buffer, stretched over the surface by the viewporter.
    void cover(SaverSurface &surface) override;
    // A surface's subsurfaces go with it.
    void forget(SaverSurface &) override { }

    void setPicture(int index, Size size) override;
    void place(int index, const Rect &rect, bool visible) override;
    void commit() override;

private:
    struct Sprite
    {
        std::unique_ptr<ShmBuffer> picture;
        Rect rect;
        bool visible = false;
    };

    wl_shm *m_shm;
    const std::vector<std::unique_ptr<SaverSurface>> &m_surfaces;
    const FieldLayout &m_layout;
    std::unique_ptr<ShmBuffer> m_black;
    DropPicture m_imgall;
    std::array<Sprite, DropField::DropTotal> m_sprites;
    std::vector<std::unique_ptr<ShmBuffer>> m_retired;
};
