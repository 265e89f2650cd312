/*
 * Tests a poller that asks a window system whether the monitor is on, and the function that reads
 * that state from DPMS. The loop-driven tests hand the watch two callbacks, one that asks and one
 * that takes reports, add it to an event loop and run that until a timer's callback quits it. The
 * DPMS test needs no loop and checks a plain table of states.
 */
#include "event_loop.h"
#include "power_watch.h"
#include "termination_signals.h"
#include "xcb_dpms.h"

#include <xcb/dpms.h>

#include <QList>
#include <QTest>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds Interval(5);

} // namespace

class tst_PowerWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { catchTerminationSignals(0); }
    void eachChangeIsReportedOnce_data();
    void eachChangeIsReportedOnce();
    void noQuestionWhileOneIsAwaited();
    void onlyDpmsOnLeavesTheMonitorOn_data();
    void onlyDpmsOnLeavesTheMonitorOn();
};

void tst_PowerWatch::eachChangeIsReportedOnce_data()
{
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QList<bool>>("reports");
    // The watch starts out taking the monitor to be on, so a first answer of true reports nothing,
    // while a first answer of false in the next row is already a change.
    QTest::newRow("on throughout") << QList<bool> {true, true, true} << QList<bool> {};
    QTest::newRow("off from the first answer")
            << QList<bool> {false, false, true} << QList<bool> {false, true};
    QTest::newRow("off a while, then on")
            << QList<bool> {true, false, false, false, true, true} << QList<bool> {false, true};
    QTest::newRow("off twice") << QList<bool> {false, true, false}
                               << QList<bool> {false, true, false};
}

void tst_PowerWatch::eachChangeIsReportedOnce()
{
    QFETCH(QList<bool>, answers);
    QFETCH(QList<bool>, reports);
    EventLoop loop(1);
    QList<bool> reported;
    qsizetype asked = 0;
    // The question's callback needs the watch it is being passed to, so it goes through this
    // pointer, which must be set before the loop runs and delivers an answer.
    PowerWatch *asking = nullptr;
    PowerWatch watch(
            Interval,
            [&] {
                // From the loop, as a window system's answer comes.
                const bool on = answers[asked++];
                // The answer is captured by value because the local is gone when the timer fires,
                // after the question has returned.
                loop.startTimer(std::chrono::milliseconds(0), [&, on] {
                    asking->answer(on);
                    // The count already includes the question being answered, so equality means
                    // the last listed answer was delivered.
                    if (asked == answers.size())
                        loop.quit(0);
                });
            },
            [&](bool on) { reported.append(on); });
    asking = &watch;
    QVERIFY(watch.descriptor() >= 0);
    loop.add(watch);
    QCOMPARE(loop.run(), 0);
    QCOMPARE(reported, reports);
}

void tst_PowerWatch::noQuestionWhileOneIsAwaited()
{
    EventLoop loop(1);
    int asked = 0;
    QList<bool> reported;
    PowerWatch watch(
            Interval, [&] { ++asked; }, [&](bool on) { reported.append(on); });
    loop.add(watch);
    // Ten intervals leave time for many questions, yet the unanswered first one must hold back the
    // rest.
    loop.startTimer(Interval * 10, [&] { loop.quit(0); });
    QCOMPARE(loop.run(), 0);
    QCOMPARE(asked, 1);
    // The answer, late as it is, counts, and the questions go on.
    watch.answer(false);
    loop.startTimer(Interval * 3, [&] { loop.quit(0); });
    QCOMPARE(loop.run(), 0);
    // Three intervals pass but only one question is added, since the second goes unanswered and
    // blocks again.
    QCOMPARE(asked, 2);
    QCOMPARE(reported, QList<bool> {false});
}

void tst_PowerWatch::onlyDpmsOnLeavesTheMonitorOn_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("on");
    QTest::newRow("on") << true << int(XCB_DPMS_DPMS_MODE_ON) << true;
    QTest::newRow("standby") << true << int(XCB_DPMS_DPMS_MODE_STANDBY) << false;
    QTest::newRow("suspend") << true << int(XCB_DPMS_DPMS_MODE_SUSPEND) << false;
    QTest::newRow("off") << true << int(XCB_DPMS_DPMS_MODE_OFF) << false;
    // Disabled, DPMS powers nothing down, whatever level the server reports.
    QTest::newRow("disabled, off") << false << int(XCB_DPMS_DPMS_MODE_OFF) << true;
}

void tst_PowerWatch::onlyDpmsOnLeavesTheMonitorOn()
{
    QFETCH(bool, enabled);
    QFETCH(int, level);
    QFETCH(bool, on);
    QCOMPARE(dpmsMonitorOn(enabled, std::uint16_t(level)), on);
}

QTEST_GUILESS_MAIN(tst_PowerWatch)
#include "tst_power_watch.moc"
