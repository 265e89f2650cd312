#pragma once

#include <QFile>

#include <cstdint>
#include <memory>

// The start time of every tick, for the benchmark. When the environment variable
// VELMORA_TICK_LOG names an existing file at start-up, the file is mapped into memory and used as
// a ring: word 0 counts the ticks so far, the words after it hold steady-clock nanoseconds. A tick
// then costs one clock read and two stores, and no system call; without the variable, nothing.
class TickLog
{
public:
    TickLog();
    ~TickLog();

    void record();

private:
    std::unique_ptr<QFile> m_file;
    std::uint64_t *m_words = nullptr;
    std::uint64_t m_slots = 0;
};
