#include "random_source.h"

#include <chrono>

void ClockRandomSource::seedFromClock()
{
    m_engine.seed(std::chrono::steady_clock::now().time_since_epoch().count());
}

double ClockRandomSource::next()
{
    // 53 random bits: strictly below 1, which uniform_real_distribution does not promise.
    return static_cast<double>(m_engine() >> 11) * 0x1.0p-53;
}
