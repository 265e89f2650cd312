#pragma once

#include <chrono>
#include <cstdint>

// The benchmark's record of tick times (measure.py reads it), which every front end keeps the same
// way in the file that VELMORA_TICK_LOG names, mapped into memory: word 0 counts the ticks so far,
// the `slotCount` words after it hold the steady clock's nanoseconds of the latest ones, round and
// round. One clock read and two stores, and no system call.
inline void recordTick(std::uint64_t *words, std::uint64_t slotCount)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const std::uint64_t count = words[0];
    words[1 + count % slotCount]
            = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    words[0] = count + 1;
}
