#include "field_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

std::int32_t toLogical(std::int32_t fieldPixels, int scale)
{
    return static_cast<std::int32_t>(std::lround(static_cast<double>(fieldPixels) / scale));
}

} // namespace

FieldLayout::FieldLayout(std::vector<OutputPlace> outputs)
    : m_outputs(std::move(outputs))
{
    if (m_outputs.empty())
        return;
    std::int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const OutputPlace &output : m_outputs) {
        const Rect &r = output.logical;
        left = std::min(left, r.left);
        top = std::min(top, r.top);
        right = std::max(right, r.left + r.width);
        bottom = std::max(bottom, r.top + r.height);
        m_scale = std::max(m_scale, output.scale);
    }
    m_origin = {left, top};
    m_size = {(right - left) * m_scale, (bottom - top) * m_scale};
}

TwipsPerPixel FieldLayout::twipsPerPixel() const
{
    const TwipsPerPixel standard;
    return {standard.x / m_scale, standard.y / m_scale};
}

Rect FieldLayout::outputRect(int output) const
{
    const Rect &r = m_outputs[output].logical;
    return {(r.left - m_origin.x) * m_scale, (r.top - m_origin.y) * m_scale, r.width * m_scale,
            r.height * m_scale};
}

Point FieldLayout::toField(int output, double x, double y) const
{
    const Rect place = outputRect(output);
    return {place.left + static_cast<std::int32_t>(std::lround(x * m_scale)),
            place.top + static_cast<std::int32_t>(std::lround(y * m_scale))};
}

std::optional<Rect> FieldLayout::onOutput(int output, const Rect &field) const
{
    const Rect place = outputRect(output);
    if (field.width <= 0 || field.height <= 0 || field.left >= place.left + place.width
        || field.top >= place.top + place.height || field.left + field.width <= place.left
        || field.top + field.height <= place.top)
        return std::nullopt;
    // Never empty: a compositor refuses a surface of no size.
    return Rect {toLogical(field.left - place.left, m_scale),
                 toLogical(field.top - place.top, m_scale),
                 std::max(toLogical(field.width, m_scale), 1),
                 std::max(toLogical(field.height, m_scale), 1)};
}
