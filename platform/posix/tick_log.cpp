/*
 * Maps the file named by an environment variable into shared memory when constructed, hands that
 * memory to recordTick() on each record(), and unmaps it when destroyed. A null m_words stands for
 * no log, and record() and the destructor both test it.
 */
#include "tick_log.h"

#include "tick_ring.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t WordSize = sizeof(std::uint64_t);

} // namespace

TickLog::TickLog()
{
    const char *path = std::getenv("VELMORA_TICK_LOG");
    if (!path || !*path)
        return;
    const int file = ::open(path, O_RDWR | O_CLOEXEC);
    struct stat status = {};
    const std::size_t words
            = file >= 0 && ::fstat(file, &status) == 0 ? std::size_t(status.st_size) / WordSize : 0;
    void *map = words >= 2
            ? ::mmap(nullptr, words * WordSize, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0)
            : MAP_FAILED;
    // The mapping stays valid without the descriptor.
    if (file >= 0)
        ::close(file);
    if (map == MAP_FAILED) {
        m_problem = "VELMORA_TICK_LOG: cannot map " + std::string(path)
                + " (it must exist and hold at least 16 bytes)";
        return;
    }
    m_words = static_cast<std::uint64_t *>(map);
    // Word 0 is kept apart from the slots: 64 bytes make 8 words and 7 slots.
    m_slots = words - 1;
    m_words[0] = 0;
}

TickLog::~TickLog()
{
    if (m_words)
        ::munmap(m_words, (m_slots + 1) * WordSize);
}

void TickLog::record()
{
    if (m_words)
        recordTick(m_words, m_slots);
}
