#include "field_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The most field pixels an axis holds: beyond it the field's size in twips would not fit the
// core's 32 bits at the standard scale, the coarsest there is.
constexpr std::int64_t MaxFieldPixels = static_cast<std::int64_t>(INT32_MAX / TwipsPerPixel {}.x);

// A length in logical pixels as field pixels, held to the field's bounds.
std::int32_t toFieldPixels(std::int64_t logical, int scale)
{
    const std::int64_t bound = MaxFieldPixels / scale;
    return static_cast<std::int32_t>(std::clamp(logical, -bound, bound) * scale);
}

std::int32_t toLogical(std::int64_t fieldPixels, int scale)
{
    return static_cast<std::int32_t>(std::lround(static_cast<double>(fieldPixels) / scale));
}

} // namespace

void FieldLayout::Axis::add(std::int64_t from, std::int64_t length)
{
    m_spans.push_back({from, from + std::max<std::int64_t>(length, 0), 0});
}

void FieldLayout::Axis::close()
{
    std::sort(m_spans.begin(), m_spans.end(),
              [](const Span &a, const Span &b) { return a.from < b.from; });
    std::vector<Span> merged;
    for (const Span &span : m_spans) {
        if (!merged.empty() && span.from <= merged.back().to) {
            merged.back().to = std::max(merged.back().to, span.to);
            continue;
        }
        const std::int64_t offset = merged.empty()
                ? 0
                : merged.back().offset + (merged.back().to - merged.back().from);
        merged.push_back({span.from, span.to, offset});
    }
    m_spans = std::move(merged);
}

std::int64_t FieldLayout::Axis::toField(std::int64_t logical) const
{
    // The last span that starts at or before it: the one it lies in, since every place asked
    // for is an output's own.
    const auto after = std::upper_bound(m_spans.begin(), m_spans.end(), logical,
                                        [](std::int64_t at, const Span &s) { return at < s.from; });
    if (after == m_spans.begin())
        return 0;
    const Span &span = *std::prev(after);
    return span.offset + (logical - span.from);
}

std::int64_t FieldLayout::Axis::extent() const
{
    return m_spans.empty() ? 0 : m_spans.back().offset + (m_spans.back().to - m_spans.back().from);
}

FieldLayout::FieldLayout(std::vector<OutputPlace> outputs)
{
    if (outputs.empty())
        return;
    Axis across, down;
    for (const OutputPlace &output : outputs) {
        const Rect &r = output.logical;
        across.add(r.left, r.width);
        down.add(r.top, r.height);
        m_scale = std::max(m_scale, output.scale);
    }
    across.close();
    down.close();
    m_size = {toFieldPixels(across.extent(), m_scale), toFieldPixels(down.extent(), m_scale)};
    for (const OutputPlace &output : outputs) {
        const Rect &r = output.logical;
        const std::int32_t left = toFieldPixels(across.toField(r.left), m_scale);
        const std::int32_t top = toFieldPixels(down.toField(r.top), m_scale);
        // Within the field even where a layout beyond its bounds was cut short.
        m_outputRects.push_back(
                {left, top,
                 std::min(toFieldPixels(std::max(r.width, 0), m_scale), m_size.width - left),
                 std::min(toFieldPixels(std::max(r.height, 0), m_scale), m_size.height - top)});
    }
}

TwipsPerPixel FieldLayout::twipsPerPixel() const
{
    const TwipsPerPixel standard;
    return {standard.x / m_scale, standard.y / m_scale};
}

Rect FieldLayout::outputRect(int output) const
{
    return m_outputRects[output];
}

Point FieldLayout::toField(int output, double x, double y) const
{
    const Rect &place = m_outputRects[output];
    const auto along = [this](std::int32_t from, double at) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(from + std::llround(at * m_scale),
                                                                  -MaxFieldPixels, MaxFieldPixels));
    };
    return {along(place.left, x), along(place.top, y)};
}

std::optional<Rect> FieldLayout::onOutput(int output, const Rect &field) const
{
    const Rect &place = m_outputRects[output];
    const std::int64_t left = std::int64_t {field.left} - place.left;
    const std::int64_t top = std::int64_t {field.top} - place.top;
    if (field.width <= 0 || field.height <= 0 || left >= place.width || top >= place.height
        || left + field.width <= 0 || top + field.height <= 0)
        return std::nullopt;
    // Never empty: a compositor refuses a surface of no size.
    return Rect {toLogical(left, m_scale), toLogical(top, m_scale),
                 std::max(toLogical(field.width, m_scale), 1),
                 std::max(toLogical(field.height, m_scale), 1)};
}
