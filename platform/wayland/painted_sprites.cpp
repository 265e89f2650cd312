/*
 * Copies scaled drop pictures into pixel buffers, two for each surface, and hands the surface the
 * newly painted one with the rectangles that changed. Both commit() and cover() go through
 * paint(), which gets the output's drops from dropsOn(), wipes what its buffer last held and
 * copies the drops in. State per surface is kept in m_painted, and a surface's position in
 * m_surfaces doubles as its output number in the layout.
 */
#include "painted_sprites.h"

#include "field_layout.h"
#include "saver_surface.h"

#include <algorithm>

namespace {

// Right and bottom are exclusive: left -5 with width 20 becomes left 0 with width 15. A rectangle
// wholly outside comes back empty, which dropsOn() tells by its width.
Rect clipped(const Rect &rect, Size bounds)
{
    const std::int32_t left = std::max(rect.left, 0);
    const std::int32_t top = std::max(rect.top, 0);
    const std::int32_t right = std::min(rect.left + rect.width, bounds.width);
    const std::int32_t bottom = std::min(rect.top + rect.height, bounds.height);
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

void fillBlack(ShmBuffer &buffer, const Rect &rect)
{
    for (std::int32_t y = rect.top; y < rect.top + rect.height; ++y)
        std::fill_n(buffer.pixels() + y * buffer.size().width + rect.left, rect.width, 0u);
}

} // namespace

PaintedSprites::PaintedSprites(const WaylandGlobals &globals,
                               const std::vector<std::unique_ptr<SaverSurface>> &surfaces,
                               const FieldLayout &layout)
    : SurfaceSprites(globals, surfaces, layout)
{ }

PaintedSprites::~PaintedSprites() = default;

void PaintedSprites::setPicture(int index, Size size)
{
    // Scaled here once, so that paint() only copies rows.
    m_pictures[index] = {size, m_imgall.scaled(size)};
}

void PaintedSprites::commit()
{
    for (std::size_t output = 0; output < m_surfaces.size(); ++output) {
        SaverSurface &surface = *m_surfaces[output];
        if (surface.size().width == 0)
            continue;
        paint(surface, static_cast<int>(output), false);
        surface.commit();
    }
}

void PaintedSprites::cover(SaverSurface &surface)
{
    const auto on = [&surface](const auto &s) { return s.get() == &surface; };
    const auto output = std::find_if(m_surfaces.begin(), m_surfaces.end(), on);
    if (output == m_surfaces.end())
        return;
    // A new size: new buffers, painted whole.
    m_painted.erase(&surface);
    paint(surface, static_cast<int>(output - m_surfaces.begin()), true);
}

void PaintedSprites::forget(SaverSurface &surface)
{
    // The key is an address: an entry left behind would pass to a later surface created at the
    // same one.
    m_painted.erase(&surface);
}

std::vector<std::pair<int, Rect>> PaintedSprites::dropsOn(int output) const
{
    // Buffers hold field pixels: a scaled output takes them at the field's scale.
    const Rect place = m_layout.outputRect(output);
    std::vector<std::pair<int, Rect>> drops;
    for (int i = 0; i < DropField::DropTotal; ++i) {
        const Picture &picture = m_pictures[i];
        if (!m_placed[i].visible || picture.pixels.empty())
            continue;
        // Left unclipped, since paint() needs the true corner, negative past the left or top edge,
        // to find where in the picture to start.
        const Rect rect {m_placed[i].rect.left - place.left, m_placed[i].rect.top - place.top,
                         picture.size.width, picture.size.height};
        if (clipped(rect, place.size()).width > 0)
            drops.emplace_back(i, rect);
    }
    return drops;
}

void PaintedSprites::paint(SaverSurface &surface, int output, bool whole)
{
    Painted &painted = m_painted[&surface];
    const Size size = m_layout.outputRect(output).size();
    // The buffer the compositor is not reading; while it reads both, this frame waits.
    const int next = painted.shown == 0 ? 1 : 0;
    Frame &frame = painted.frames[next];
    if (frame.buffer && frame.buffer->busy())
        return;
    if (!frame.buffer || frame.buffer->size() != size) {
        frame.buffer = createBuffer(size);
        frame.painted.clear();
        whole = true;
        if (!frame.buffer)
            return;
    }
    ShmBuffer &buffer = *frame.buffer;
    const std::vector<std::pair<int, Rect>> drops = dropsOn(output);

    // What changes against the frame on screen: where its drops were and where they are now.
    std::vector<Rect> damage;
    if (painted.shown >= 0)
        damage = painted.frames[painted.shown].painted;
    // This buffer was painted before the one on screen, so its own list, not the damage, says
    // which drops to wipe from it.
    for (const Rect &rect : frame.painted)
        fillBlack(buffer, clipped(rect, size));
    frame.painted.clear();
    for (const auto &[index, rect] : drops) {
        const Picture &picture = m_pictures[index];
        const Rect visible = clipped(rect, size);
        for (std::int32_t y = visible.top; y < visible.top + visible.height; ++y) {
            // With rect.left at -5, visible.left is 0 and each row starts 5 pixels into the
            // picture.
            const std::uint32_t *from = picture.pixels.data() + (y - rect.top) * picture.size.width
                    + (visible.left - rect.left);
            std::copy_n(from, visible.width, buffer.pixels() + y * size.width + visible.left);
        }
        frame.painted.push_back(visible);
        damage.push_back(visible);
    }
    if (whole)
        damage = {{0, 0, size.width, size.height}};
    // No drop was on screen and none is now, so the buffer already shown stays.
    if (damage.empty() && painted.shown >= 0)
        return;
    std::vector<Rect> damageInSurface;
    for (const Rect &rect : damage) {
        // The surface counts in logical pixels; the buffer has the field's scale.
        const int scale = m_layout.scale();
        // The left edge rounds down, so the width needs one more than its rounded-up value: at
        // scale 2, pixels 3 to 6 give left 1 and width 3, while width 2 would miss the last pixel.
        damageInSurface.push_back({rect.left / scale, rect.top / scale,
                                   (rect.width + scale - 1) / scale + 1,
                                   (rect.height + scale - 1) / scale + 1});
    }
    surface.showPainted(buffer.buffer(), m_layout.scale(), damageInSurface);
    buffer.markBusy();
    painted.shown = next;
}
