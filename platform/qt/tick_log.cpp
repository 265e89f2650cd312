/*
 * Maps the file that the environment names, zeroes its counter word and hands the mapping to
 * recordTick. On failure m_words stays null and record does nothing.
 */
#include "tick_log.h"

#include "tick_ring.h"

#include <QDebug>

TickLog::TickLog()
{
    const QString path = qEnvironmentVariable("VELMORA_TICK_LOG");
    if (path.isEmpty())
        return;
    auto file = std::make_unique<QFile>(path);
    const qint64 words = file->size() / qint64(sizeof(std::uint64_t));
    uchar *map = nullptr;
    if (words >= 2 && file->open(QIODevice::ReadWrite))
        map = file->map(0, words * qint64(sizeof(std::uint64_t)));
    if (!map) {
        qWarning("VELMORA_TICK_LOG: cannot map %s (it must exist and hold at least 16 bytes)",
                 qPrintable(path));
        return;
    }
    // Kept as a member because destroying the QFile would unmap the memory.
    m_file = std::move(file);
    m_words = reinterpret_cast<std::uint64_t *>(map);
    // Word 0 is the counter: a 24-byte file holds 3 words and leaves 2 slots.
    m_slots = std::uint64_t(words - 1);
    m_words[0] = 0;
}

TickLog::~TickLog() = default;

void TickLog::record()
{
    if (m_words)
        recordTick(m_words, m_slots);
}
