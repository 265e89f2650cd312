#include "subsurface_sprites.h"

#include "field_layout.h"
#include "saver_surface.h"

#include <algorithm>

SubsurfaceSprites::SubsurfaceSprites(const WaylandGlobals &globals,
                                     const std::vector<std::unique_ptr<SaverSurface>> &surfaces,
                                     const FieldLayout &layout)
    : SurfaceSprites(globals, surfaces, layout)
    , m_black(createBuffer({3, 3}))
{ }

void SubsurfaceSprites::cover(SaverSurface &surface)
{
    if (m_black)
        surface.showStretched(m_black->buffer());
}

void SubsurfaceSprites::setPicture(int index, Size size)
{
    // The old buffer may still be attached: it goes once the surfaces have taken the new one,
    // which it cannot be mistaken for meanwhile.
    if (m_pictures[index])
        m_retired.push_back(std::move(m_pictures[index]));
    std::unique_ptr<ShmBuffer> picture = createBuffer(size);
    if (picture) {
        const std::vector<std::uint32_t> pixels = m_imgall.scaled(size);
        std::copy(pixels.begin(), pixels.end(), picture->pixels());
    }
    m_pictures[index] = std::move(picture);
}

void SubsurfaceSprites::commit()
{
    // Every surface, every time: one that came with a new output takes the drops at once, and
    // the others skip what has not changed.
    for (std::size_t output = 0; output < m_surfaces.size(); ++output) {
        SaverSurface &surface = *m_surfaces[output];
        if (surface.size().width == 0)
            continue;
        for (int i = 0; i < DropField::DropTotal; ++i) {
            const Placed &placed = m_placed[i];
            wl_buffer *picture
                    = placed.visible && m_pictures[i] ? m_pictures[i]->buffer() : nullptr;
            surface.placeDrop(i, picture, m_layout.onOutput(static_cast<int>(output), placed.rect));
        }
        surface.commit();
    }
    m_retired.clear();
}
