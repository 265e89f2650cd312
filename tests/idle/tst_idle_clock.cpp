/*
 * Plays short scripts of timed events into an IdleClock and compares what it then says about
 * idleness with a table. Time is passed in as made-up time points counted from a common start, so
 * no row waits and results do not depend on the machine's speed.
 */
#include "idle_clock.h"

#include <QStringList>
#include <QTest>

#include <optional>

class tst_IdleClock : public QObject
{
    Q_OBJECT

private slots:
    void idleTime_data();
    void idleTime();
};

void tst_IdleClock::idleTime_data()
{
    // With a timeout of 5 s, what happens at which second: i the source says idle, a it says
    // active, s a program simulates activity. Then what the clock says at second `at`.
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("idle");
    QTest::addColumn<int>("idleFor");
    // -1: none.
    QTest::addColumn<int>("idleAgainAt");

    QTest::newRow("nothing told") << "" << 3 << false << 0 << -1;
    // The source speaks a timeout after the last input: told at 5 with a timeout of 5, the input
    // was at 0, so at second 7 the idle time is 7.
    QTest::newRow("the source says idle, input 5 s before") << "i5" << 7 << true << 7 << -1;
    QTest::newRow("input ends it") << "i5 a6" << 8 << false << 0 << -1;
    QTest::newRow("simulated after the idle notice") << "i5 s6" << 8 << false << 0 << 11;
    QTest::newRow("idle again a timeout after it") << "i5 s6" << 12 << true << 6 << -1;
    // The last input was at 10 - 5 = 5, later than the simulated activity at 1, so at 12 the idle
    // time is 12 - 5 = 7.
    QTest::newRow("simulated before the last input") << "s1 i10" << 12 << true << 7 << -1;
    // Here the activity at 3 is later than the input at 0, so the clock is not idle until 3 + 5 =
    // 8.
    QTest::newRow("simulated just before the idle notice") << "s3 i5" << 6 << false << 0 << 8;
    QTest::newRow("input after simulated activity") << "i5 s6 a7" << 9 << false << 0 << -1;
    QTest::newRow("each simulated activity counts afresh")
            << "i5 s6 s10 s14" << 18 << false << 0 << 19;
}

void tst_IdleClock::idleTime()
{
    QFETCH(QString, events);
    QFETCH(int, at);
    QFETCH(bool, idle);
    QFETCH(int, idleFor);
    QFETCH(int, idleAgainAt);
    const IdleClock::TimePoint start;
    const auto second = [&](int s) { return start + std::chrono::seconds(s); };
    IdleClock clock(std::chrono::seconds(5));
    for (const QString &event : events.split(u' ', Qt::SkipEmptyParts)) {
        // The first character names the event and the rest is its second: "s14" is activity
        // simulated at 14.
        const IdleClock::TimePoint when = second(event.mid(1).toInt());
        switch (event[0].toLatin1()) {
        case 'i':
            clock.sourceIdle(when);
            break;
        case 'a':
            clock.sourceActive();
            break;
        case 's':
            clock.activitySimulated(when);
            break;
        default:
            QFAIL("unknown event");
        }
    }
    QCOMPARE(clock.idle(second(at)), idle);
    QCOMPARE(clock.idleFor(second(at)).count(), idleFor);
    const std::optional<IdleClock::TimePoint> again = clock.idleAgainAt(second(at));
    QCOMPARE(again ? int((*again - start) / std::chrono::seconds(1)) : -1, idleAgainAt);
}

QTEST_APPLESS_MAIN(tst_IdleClock)
#include "tst_idle_clock.moc"
