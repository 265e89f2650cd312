#pragma once

#include "drop.h"

#include <array>
#include <cstdint>

class RandomSource;

// The fifteen drops and the step they take per tick. Knows nothing of windows.
class DropField
{
public:
    static constexpr int DropTotal = 15;

    // The random source must outlive the field.
    DropField(std::int16_t dropCount, RandomSource &random);

    bool IsActive(int number) const;
    void GivePicture();
    void Scatter(std::int32_t width, std::int32_t height);
    void Tick(std::int32_t width, std::int32_t height);

    // number is 1 to 15.
    const Drop &drop(int number) const { return m_drops[number - 1]; }

private:
    std::int16_t m_dropCount;
    RandomSource &m_random;
    std::array<Drop, DropTotal> m_drops;
};
