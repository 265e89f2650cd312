/*
 * Steps the falling drops in twips. The constructor fills them from a fixed table, GivePicture
 * marks the active ones, and Scatter replaces the zero positions of the first ten with random
 * ones. Each Tick then moves the active drops left and down, wrapping them at the edges.
 */
#include "drop_field.h"

#include "random_source.h"

namespace {

struct DropTraits
{
    int width, height, left, top, dx, dy;
};

constexpr std::array<DropTraits, DropField::DropTotal> Traits {{
        {255, 210, 0, 0, 250, 510},
        {255, 270, 0, 0, 300, 560},
        {195, 210, 0, 0, 350, 610},
        {255, 315, 0, 0, 200, 460},
        {255, 255, 0, 0, 250, 510},
        {195, 150, 0, 0, 275, 535},
        {255, 255, 0, 0, 300, 560},
        {255, 210, 0, 0, 285, 545},
        {255, 330, 0, 0, 260, 530},
        {315, 210, 0, 0, 245, 515},
        {255, 255, 2820, 1680, 250, 510},
        {255, 255, 5340, 1200, 300, 560},
        {255, 255, 5100, 2760, 350, 610},
        {255, 255, 4020, 3600, 200, 460},
        {255, 255, 5520, 4020, 250, 510},
}};

constexpr int ScatteredDrops = 10;
constexpr int ScatterMargin = 10;
constexpr int AlwaysActive = 3;

std::int32_t scatterCoordinate(std::int32_t extent, double r)
{
    // With r in [0, 1) this yields 10 to extent inclusive: for extent 16200, r = 0 gives 10 and r
    // = 0.5 gives 8105.
    return static_cast<std::int32_t>((extent - ScatterMargin + 1) * r + ScatterMargin);
}

} // namespace

DropField::DropField(std::int16_t dropCount, RandomSource &random)
    : m_dropCount(dropCount)
    , m_random(random)
{
    for (int i = 0; i < DropTotal; ++i) {
        const DropTraits &t = Traits[i];
        m_drops[i] = Drop {i + 1, t.width, t.height, t.left, t.top, t.dx, t.dy};
    }
}

bool DropField::IsActive(int number) const
{
    // Drops 1 to 3 stay active even for a count of 0 or below.
    return number <= AlwaysActive || m_dropCount >= number;
}

void DropField::GivePicture()
{
    for (Drop &d : m_drops)
        d.hasPicture = d.hasPicture || IsActive(d.number);
}

void DropField::Scatter(std::int32_t width, std::int32_t height)
{
    m_random.seedFromClock();
    for (int i = 0; i < ScatteredDrops; ++i) {
        // Top is drawn before left; a fixed random sequence must follow that order.
        m_drops[i].top = scatterCoordinate(height, m_random.next());
        m_drops[i].left = scatterCoordinate(width, m_random.next());
    }
}

void DropField::Tick(std::int32_t width, std::int32_t height)
{
    for (Drop &d : m_drops) {
        d.visible = false;
        if (!IsActive(d.number))
            continue;
        std::int32_t left = d.left - d.dx;
        std::int32_t top = d.top + d.dy;
        // From left 100 with dx 250 a drop reaches -150 and restarts at width, its overshoot
        // discarded.
        if (left < 0)
            left = width;
        if (top > height)
            top = 0;
        d.top = top;
        d.left = left;
    }
    for (Drop &d : m_drops)
        d.visible = IsActive(d.number);
}
