#pragma once

#include <cstdint>

// The start time of every tick, for the benchmark, in the ring file that the Linux build also
// writes: when the environment variable VELMORA_TICK_LOG names an existing file at start-up, the
// file is mapped into memory; word 0 counts the ticks so far, the words after it hold
// steady-clock nanoseconds. A tick then costs one clock read and two stores, and no system
// call; without the variable, nothing.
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
