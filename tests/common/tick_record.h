#pragma once

#include <QList>
#include <QString>

#include <cstdint>

class Desktop;
class VelmoraRun;

// The ticks of a run of the program, from the file that VELMORA_TICK_LOG names, read as the
// benchmark reads them: how many so far, and the steady-clock time of the latest. Made before
// the run starts, for the user the desktop runs the program as.
class TickRecord
{
public:
    TickRecord(const Desktop &desktop, VelmoraRun &run);

    // False when the file could not be made.
    bool isReady() const { return m_ready; }
    std::uint64_t count() const;
    // The times of the ticks after the first `after` ones, oldest first, in nanoseconds of the
    // steady clock, as far as the ring still holds them.
    QList<std::int64_t> timesAfter(std::uint64_t after) const;
    // Now on the program's steady clock.
    static std::int64_t now();

    // Room for twenty seconds of ticks.
    static constexpr std::uint64_t Slots = 1000;

private:
    QList<std::uint64_t> words() const;

    QString m_path;
    bool m_ready = false;
};

// What the tests expect of the ticks while nobody can see the saver and as it comes back.

// True once the ticks run: half of the 50 a second come in a second, on a loaded machine.
bool ticksGoOn(const TickRecord &ticks);
// True once no tick has come for a while (frames asked for just before may still come), and
// then none for two seconds.
bool ticksRest(const TickRecord &ticks);
// Empty when the ticks after the first `before` came back within 100 ms of `shown` (a time of
// TickRecord::now()) with no burst of ticks that catch up: in no stretch of them more ticks than
// one more than the 20 ms intervals it spans. Else what went wrong.
QString comeBackMismatch(const TickRecord &ticks, std::uint64_t before, std::int64_t shown);
