#include "field_layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int MaxOutputs = 8;

// Whatever a compositor describes, the field holds every output within it, each output's part
// begins at its corner, and outputs apart in the layout stay apart in the field.
bool apart(std::int64_t from, std::int64_t length, std::int64_t otherFrom, std::int64_t otherLength)
{
    return from + length <= otherFrom || otherFrom + otherLength <= from;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    struct Described
    {
        std::int32_t left, top, width, height;
        std::int8_t scale;
    };
    std::vector<OutputPlace> outputs;
    while (size >= sizeof(Described) && outputs.size() < MaxOutputs) {
        Described d;
        std::memcpy(&d, data, sizeof d);
        data += sizeof d;
        size -= sizeof d;
        // As the compositor's description reaches the layout: a ready output has a width, and
        // a scale of at least 1.
        if (d.width > 0)
            outputs.push_back({{d.left, d.top, d.width, d.height}, d.scale > 0 ? d.scale : 1});
    }
    const FieldLayout layout(outputs);
    const Size field = layout.size();
    // Within the bounds, no part of the layout was cut short.
    const bool whole = field.width < INT32_MAX / 16 && field.height < INT32_MAX / 16;
    for (int i = 0; i < static_cast<int>(outputs.size()); ++i) {
        const Rect place = layout.outputRect(i);
        if (place.left < 0 || place.top < 0 || place.width < 0 || place.height < 0
            || std::int64_t {place.left} + place.width > field.width
            || std::int64_t {place.top} + place.height > field.height)
            __builtin_trap();
        const Point corner = layout.toField(i, 0, 0);
        if (corner.x != place.left || corner.y != place.top)
            __builtin_trap();
        if (place.width > 0 && place.height > 0 && !layout.onOutput(i, place))
            __builtin_trap();
        layout.toField(i, -8388608.0, 8388607.99);
        layout.onOutput(i, {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX});
        for (int j = 0; whole && j < i; ++j) {
            const Rect &a = outputs[i].logical, &b = outputs[j].logical;
            const Rect other = layout.outputRect(j);
            if ((apart(a.left, a.width, b.left, b.width)
                 && !apart(place.left, place.width, other.left, other.width))
                || (apart(a.top, std::max(a.height, 0), b.top, std::max(b.height, 0))
                    && !apart(place.top, place.height, other.top, other.height)))
                __builtin_trap();
        }
    }
    return 0;
}
