/*
 * Reads the ticks of a program's run from a file of 64-bit words, and judges from them whether the
 * ticks run, rest or come back in time. Word 0 is the number of ticks so far; the words after it
 * are a ring of their times. The constructor lays out the file and names it in the run's
 * environment, so it has to come before the start. Each query reads the whole file anew, and the
 * checks poll these queries.
 */
#include "tick_record.h"

#include "deadlines.h"
#include "desktop.h"
#include "velmora_run.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstring>

TickRecord::TickRecord(const Desktop &desktop, VelmoraRun &run)
    : m_path(QDir(run.programDirectory()).filePath(QStringLiteral("ticks")))
{
    QFile file(m_path);
    // The count and 1000 times make 1001 words of 8 bytes, 8008 bytes in all. Being zero, they
    // read as no ticks until the program writes some.
    const qint64 bytes = qint64((Slots + 1) * sizeof(std::uint64_t));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(bytes, '\0')) != bytes)
        return;
    file.close();
    // A file that cannot be handed to the session's user leaves the record not ready and the
    // variable unset.
    if (const std::optional<TestUser> user = desktop.sessionUser(); user && !user->take(m_path))
        return;
    run.setEnvironmentVariable(QStringLiteral("VELMORA_TICK_LOG"), m_path);
    m_ready = true;
}

QList<std::uint64_t> TickRecord::words() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The division drops an incomplete word at the end, so the copy below stays within both
    // buffers.
    QList<std::uint64_t> words(bytes.size() / qsizetype(sizeof(std::uint64_t)));
    std::memcpy(words.data(), bytes.constData(), words.size() * sizeof(std::uint64_t));
    return words;
}

std::uint64_t TickRecord::count() const
{
    const QList<std::uint64_t> w = words();
    return w.isEmpty() ? 0 : w[0];
}

QList<std::int64_t> TickRecord::timesAfter(std::uint64_t after) const
{
    const QList<std::uint64_t> w = words();
    // In a file of any other size the ring's places could lie outside the list.
    if (w.size() != qsizetype(Slots + 1))
        return {};
    const std::uint64_t count = w[0];
    QList<std::int64_t> times;
    // Starts at the oldest tick still held. With 1500 ticks and `after` 200, the ring holds ticks
    // 500 to 1499, so reading starts at tick 500, in word 501. When `after` has reached the count,
    // the list stays empty.
    for (std::uint64_t tick = std::max(after, count > Slots ? count - Slots : 0); tick < count;
         ++tick)
        times.append(std::int64_t(w[qsizetype(1 + tick % Slots)]));
    return times;
}

std::int64_t TickRecord::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

namespace {

constexpr std::uint64_t TicksInASecond = 25;
constexpr int StillMilliseconds = 300;
constexpr int UnseenMilliseconds = 2000;
constexpr double BackMilliseconds = 100;
constexpr double TickMilliseconds = 20;

// Ticks that catch up on time at rest come more often than the interval allows: in any stretch
// more than one more than the intervals it spans. A tick that a loaded machine runs late, and
// the next on time, come closer than an interval, yet no more often than that.
QString burst(const QList<std::int64_t> &times)
{
    for (qsizetype i = 0; i < times.size(); ++i) {
        // Neighbours are left out, as two ticks may come as close as they like. Three ticks must
        // span at least 20 ms: 15 ms is a burst, 25 ms is not.
        for (qsizetype j = i + 2; j < times.size(); ++j) {
            const double span = double(times[j] - times[i]) / 1e6;
            if (span < double(j - i - 1) * TickMilliseconds)
                return QStringLiteral("%1 ticks in %2 ms as they came back")
                        .arg(j - i + 1)
                        .arg(span);
        }
    }
    return {};
}

bool ticksCome(const TickRecord &ticks, std::uint64_t after)
{
    return QTest::qWaitFor([&] { return ticks.count() >= after + TicksInASecond; },
                           SoonMilliseconds);
}

} // namespace

bool ticksGoOn(const TickRecord &ticks)
{
    return ticksCome(ticks, ticks.count());
}

bool ticksRest(const TickRecord &ticks)
{
    const bool stopped = QTest::qWaitFor(
            [&] {
                // Ticks within these 300 ms fail this try only; the wait then measures again from
                // a new count.
                const std::uint64_t before = ticks.count();
                QTest::qWait(StillMilliseconds);
                return ticks.count() == before;
            },
            SoonMilliseconds);
    // Counted afresh, so that ticks from the first wait do not spoil the two seconds that follow.
    const std::uint64_t still = ticks.count();
    QTest::qWait(UnseenMilliseconds);
    return stopped && ticks.count() == still;
}

QString comeBackMismatch(const TickRecord &ticks, std::uint64_t before, std::int64_t shown)
{
    if (!ticksCome(ticks, before))
        return QStringLiteral("the ticks do not come back");
    const QList<std::int64_t> times = ticks.timesAfter(before);
    // Nanoseconds become milliseconds. A first tick from before `shown` gives a negative figure,
    // which passes.
    const double first = double(times.first() - shown) / 1e6;
    if (first > BackMilliseconds)
        return QStringLiteral("the first tick came %1 ms after the saver could be seen").arg(first);
    return burst(times);
}
