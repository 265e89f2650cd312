#include "surface_sprites.h"

SurfaceSprites::SurfaceSprites(wl_shm *shm,
                               const std::vector<std::unique_ptr<SaverSurface>> &surfaces,
                               const FieldLayout &layout)
    : m_shm(shm)
    , m_surfaces(surfaces)
    , m_layout(layout)
{ }

void SurfaceSprites::place(int index, const Rect &rect, bool visible)
{
    m_placed[index] = {rect, visible};
}
