#pragma once

#include <cstdint>
#include <random>

// Uniform numbers in [0, 1); injectable so that tests can make the scatter exact.
class RandomSource
{
public:
    virtual ~RandomSource() = default;
    virtual void seedFromClock() = 0;
    virtual double next() = 0;
};

class ClockRandomSource : public RandomSource
{
public:
    void seedFromClock() override;
    double next() override;

private:
    std::mt19937_64 m_engine;
};
