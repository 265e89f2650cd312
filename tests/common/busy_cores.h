#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// Two spinning threads a core for as long as it lives, so that the program, Wine and the X
// server wait their turn as on a loaded machine.
class BusyCores
{
public:
    BusyCores()
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned thread = 0; thread < 2 * cores; ++thread)
            m_threads.emplace_back([this] {
                while (m_busy.load(std::memory_order_relaxed)) { }
            });
    }
    ~BusyCores() { m_busy = false; }
    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;

private:
    std::atomic<bool> m_busy = true;
    std::vector<std::jthread> m_threads;
};
