/*
 * Holds the latest place and visibility of each drop and makes black shared-memory buffers, for
 * the subclasses that do the drawing.
 */
#include "surface_sprites.h"

#include "shm_buffer.h"
#include "wayland_globals.h"

SurfaceSprites::SurfaceSprites(const WaylandGlobals &globals,
                               const std::vector<std::unique_ptr<SaverSurface>> &surfaces,
                               const FieldLayout &layout)
    : m_globals(globals)
    , m_surfaces(surfaces)
    , m_layout(layout)
{ }

void SurfaceSprites::place(int index, const Rect &rect, bool visible)
{
    // Only recorded: nothing reaches the compositor before a commit.
    m_placed[index] = {rect, visible};
}

std::unique_ptr<ShmBuffer> SurfaceSprites::createBuffer(Size size) const
{
    return ShmBuffer::create(m_globals.display, m_globals.shm, size);
}
