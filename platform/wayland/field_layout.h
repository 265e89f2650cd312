#pragma once

#include "geometry.h"

#include <cstdint>
#include <optional>
#include <vector>

// Where an output stands in the compositor's layout: its logical rectangle (xdg-output's
// position and size, in logical pixels) and its integer scale.
struct OutputPlace
{
    Rect logical;
    int scale = 1;
};

// The drop field over all outputs, as Form1 sees one window: the rectangle that spans every
// output's logical rectangle, in field pixels. A field pixel is a device pixel of the densest
// output, so that drops keep their physical size there and come out sharp; coarser outputs
// show them at the same logical size. A column or row of the layout that no output reaches
// takes no room in the field: outputs far apart stand side by side there, so that the field is
// no larger than what is shown and a drop that wraps comes back into sight at once.
class FieldLayout
{
public:
    FieldLayout() = default;
    explicit FieldLayout(std::vector<OutputPlace> outputs);

    // Field pixels per logical pixel.
    int scale() const { return m_scale; }
    Size size() const { return m_size; }
    // As Xft.dpi gives it on X11: the standard 96 dots per inch times the scale.
    TwipsPerPixel twipsPerPixel() const;

    // The output's part of the field, in field pixels.
    Rect outputRect(int output) const;
    // A point on the output, in its surface's logical coordinates, as a point of the field.
    Point toField(int output, double x, double y) const;
    // What of a rectangle of the field falls on the output, as a rectangle in the output's
    // logical coordinates (possibly reaching past its edges, which the compositor cuts off);
    // nothing when none does.
    std::optional<Rect> onOutput(int output, const Rect &field) const;

private:
    // Logical places along one axis, as the field has them once the stretches between outputs
    // are taken out.
    class Axis
    {
    public:
        void add(std::int64_t from, std::int64_t length);
        // After the last add().
        void close();
        std::int64_t toField(std::int64_t logical) const;
        std::int64_t extent() const;

    private:
        struct Span
        {
            std::int64_t from, to, offset;
        };
        std::vector<Span> m_spans;
    };

    std::vector<Rect> m_outputRects;
    int m_scale = 1;
    Size m_size;
};
