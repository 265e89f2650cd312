#include "subsurface_sprites.h"

#include "field_layout.h"
#include "saver_surface.h"

#include <algorithm>
#include <cmath>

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

void SubsurfaceSprites::setPicture(int index, Size)
{
    // The size comes with each place, in field pixels; each output draws it at its own scale.
    // The old buffers may still be attached: they go once the surfaces have taken the new ones,
    // which they cannot be mistaken for meanwhile.
    for (std::unique_ptr<ShmBuffer> &old : m_pictures[index])
        m_retired.push_back(std::move(old));
    m_pictures[index].clear();
}

ShmBuffer *SubsurfaceSprites::picture(int index, Size pixels)
{
    std::vector<std::unique_ptr<ShmBuffer>> &pictures = m_pictures[index];
    const auto drawn = std::find_if(pictures.begin(), pictures.end(),
                                    [&](const auto &p) { return p->size() == pixels; });
    if (drawn != pictures.end())
        return drawn->get();
    std::unique_ptr<ShmBuffer> picture = createBuffer(pixels);
    if (!picture)
        return nullptr;
    const std::vector<std::uint32_t> scaled = m_imgall.scaled(pixels);
    std::copy(scaled.begin(), scaled.end(), picture->pixels());
    pictures.push_back(std::move(picture));
    return pictures.back().get();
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
            const std::optional<Rect> rect
                    = m_layout.onOutput(static_cast<int>(output), placed.rect);
            ShmBuffer *shown = nullptr;
            Size pixels;
            if (placed.visible && rect) {
                // The device pixels that the drop's logical rectangle covers on this output.
                const double scale = surface.scale();
                pixels = {std::max(1, int(std::lround(rect->width * scale))),
                          std::max(1, int(std::lround(rect->height * scale)))};
                shown = picture(i, pixels);
            }
            surface.placeDrop(i, shown ? shown->buffer() : nullptr, pixels, rect);
        }
        surface.commit();
    }
    m_retired.clear();
}
