#include "deadlines.h"
#include "headless_sway.h"
#include "tick_record.h"
#include "velmora_run.h"
#include "verify_on_failure.h"
#include "wayland_steps.h"
#include "wayland_user.h"

#include <QTest>

#include <csignal>

class tst_WaylandUnseen : public QObject
{
    Q_OBJECT

private slots:
    void pausedCompositorRestsTheTicks();
    void ticksRestWhileNoOutputIsLeft();
};

void tst_WaylandUnseen::pausedCompositorRestsTheTicks()
{
    // Longer than a saver that commits on regardless takes to fill a stopped sway's socket.
    constexpr int PausedMilliseconds = 6000;
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    const QPoint pointer(400, 300);
    QVERIFY2(user.moveTo(pointer), qPrintable(user.lastError()));
    VelmoraRun run(sway);
    TickRecord ticks(sway, run);
    QVERIFY(ticks.isReady());
    QVERIFY(startSaver(sway, run));
    QVERIFY(ticksGoOn(ticks));

    // A compositor that presents nothing answers no frame: the saver waits, and is still there
    // when it goes on.
    QVERIFY(sway.signal(SIGSTOP));
    const std::uint64_t paused = ticks.count();
    const bool ranOn = run.keepsRunningFor(PausedMilliseconds);
    const std::uint64_t before = ticks.count();
    QVERIFY(sway.signal(SIGCONT));
    const std::int64_t continued = TickRecord::now();
    VERIFY_ON_FAILURE(ranOn, run.errorOutput().constData());
    // The saver asks for a frame with every tenth commit: the ticks until the first frame it
    // asked for after sway stopped, and the one under way.
    constexpr std::uint64_t UnansweredTicks = 11;
    QVERIFY2(before <= paused + UnansweredTicks,
             qPrintable(QStringLiteral("%1 ticks with sway stopped").arg(before - paused)));
    const QString mismatch = comeBackMismatch(ticks, before, continued);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    QVERIFY2(waitForCover(sway, SoonMilliseconds), "the output is not covered after the pause");
    QVERIFY(clickToEnd(sway, user, run, pointer));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.errorOutput(), QByteArray());
}

void tst_WaylandUnseen::ticksRestWhileNoOutputIsLeft()
{
    HeadlessSway outer;
    QVERIFY2(outer.isReady(), qPrintable(outer.errorString()));
    HeadlessSway sway(outer, 2);
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    VelmoraRun run(sway);
    QVERIFY(run.writeSettings("[Velmora]\n15\n"));
    TickRecord ticks(sway, run);
    QVERIFY(ticks.isReady());
    QVERIFY(startSaver(sway, run));
    QVERIFY(ticksGoOn(ticks));

    // One output of two gone: the drops go on for the other.
    QVERIFY2(sway.removeOutput(QStringLiteral("WL-2")), qPrintable(sway.log()));
    QVERIFY2(ticksGoOn(ticks), "the ticks stop with one output left");
    // None left: nothing to show the drops on.
    QVERIFY2(sway.removeOutput(QStringLiteral("WL-1")), qPrintable(sway.log()));
    QVERIFY2(ticksRest(ticks), "the ticks go on with no output left");
    QVERIFY(run.keepsRunningFor(0));

    // An output comes: it is covered at once, black with the drops, and they fall on.
    const std::uint64_t before = ticks.count();
    const QRect place(0, 0, 800, 600);
    QVERIFY2(!sway.addOutput(place).isEmpty(), qPrintable(sway.log()));
    const std::int64_t shown = TickRecord::now();
    const QString mismatch = comeBackMismatch(ticks, before, shown);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY2(waitForCover(sway, SoonMilliseconds), "the output that came is not covered");
    // The pointer's output went: the clicks that end a run are to be at a known place.
    QVERIFY2(user.moveTo(place.center()), qPrintable(user.lastError()));
    const DropSurvey survey = surveySaver(sway, user, run, 15, place.center());
    const QString drops = dropMismatch(survey, 15, {place});
    QVERIFY2(drops.isEmpty(), qPrintable(drops));
    QVERIFY(clickToEnd(sway, user, run, place.center()));
    QCOMPARE(run.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_WaylandUnseen)
#include "tst_wayland_unseen.moc"
