#pragma once

#include <cstdint>

// The start time of every tick, for the benchmark, as bench/tick_ring.h keeps it, in the file
// that the environment variable VELMORA_TICK_LOG names at start-up; without the variable,
// nothing.
class TickLog
{
public:
    TickLog();
    ~TickLog();
    TickLog(const TickLog &) = delete;
    TickLog &operator=(const TickLog &) = delete;

    void record();

private:
    std::uint64_t *m_words = nullptr;
    std::uint64_t m_slots = 0;
};
