#pragma once

#include <cstdint>
#include <string>

// The start time of every tick, for the benchmark. When the environment variable
// VELMORA_TICK_LOG names an existing file at start-up, the file is mapped into memory and used as
// a ring (bench/tick_ring.h); without the variable, nothing, and a tick costs the test of a null
// pointer.
class TickLog
{
public:
    TickLog();
    ~TickLog();
    TickLog(const TickLog &) = delete;
    TickLog &operator=(const TickLog &) = delete;

    void record();
    // Why the file that the variable names cannot be used; empty when it is used or not named.
    const std::string &problem() const { return m_problem; }

private:
    std::uint64_t *m_words = nullptr;
    std::uint64_t m_slots = 0;
    std::string m_problem;
};
