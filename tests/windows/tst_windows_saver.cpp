#include "drop_census.h"
#include "saver_steps.h"
#include "saver_survey.h"
#include "window_manager_requests.h"
#include "wine_rig.h"

#include <QTest>

#include <optional>

namespace {

// Wine reports motion as the X server does; spaced so that each counts on its own.
constexpr int MoveSpacingMilliseconds = 150;

const QPoint UserPointer(400, 300);

// Starts "/S" with the pointer at UserPointer and returns the saver's one X window once it has
// parked the pointer.
std::optional<quint32> startSaverWindow(WineRig &rig)
{
    if (!startSaver(rig.display, rig.user, rig.run, UserPointer))
        return std::nullopt;
    const QList<quint32> windows = rig.user.windowsOf(rig.run.pid());
    if (windows.size() != 1)
        return std::nullopt;
    return windows.first();
}

} // namespace

// "/S" under Wine: the drops, the pointer, what ends it and what does not.
class tst_WindowsSaver : public QObject
{
    Q_OBJECT

private slots:
    void showsTenGreyDropsOnBlack();
    void clickEndsAndRestoresThePointer();
    void movesEnd();
    void keysDoNothing();
    void closeRequestEnds();
    void secondInstanceEndsAtOnce();
    void settingsFileSetsTheDrops_data();
    void settingsFileSetsTheDrops();
};

void tst_WindowsSaver::showsTenGreyDropsOnBlack()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    // The bare server's weave shows wherever the saver leaves the screen uncovered.
    QVERIFY(takeDropCensus(rig.display.screenshot()).foreignPixels > 0);
    QVERIFY2(startSaver(rig.display, rig.user, rig.run, UserPointer),
             qPrintable(rig.errorString()));
    QCOMPARE(rig.user.pointer(), rig.display.bottomLeft());
    const QString mismatch = dropMismatch(rig.display, rig.run, 10);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(rig.run.keepsRunningFor(0));
}

void tst_WindowsSaver::clickEndsAndRestoresThePointer()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    const QList<QPoint> places {{400, 300}, {0, 0}, {799, 599}, {799, 0}, {123, 456}};
    for (int round = 0; round < 20; ++round) {
        // Each run in the same session, one after the other, as Windows starts a saver.
        WineRun run(rig.display, rig.session);
        const QString failure = clickEndsAndRestores(rig.display, rig.user, run,
                                                     places[round % places.size()], 1 + round % 3);
        QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("round %1 ").arg(round) + failure));
    }
}

void tst_WindowsSaver::movesEnd()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    QVERIFY2(startSaver(rig.display, rig.user, rig.run, UserPointer),
             qPrintable(rig.errorString()));
    QVERIFY(rig.run.keepsRunningFor(QuietMilliseconds));
    // Down the left edge, where drops have wrapped to the right before they get there.
    int moves = 0;
    for (; moves < 4 && rig.run.keepsRunningFor(MoveSpacingMilliseconds); ++moves)
        QVERIFY2(rig.user.movePointer({0, 100 + 100 * moves}), qPrintable(rig.errorString()));
    QVERIFY2(rig.run.waitForExit(SoonMilliseconds), "still running after four moves");
    QVERIFY2(moves > 1, "the first move ended it");
    QVERIFY(rig.run.exitedNormally());
    QCOMPARE(rig.run.exitCode(), 0);
    QCOMPARE(rig.user.pointer(), UserPointer);
}

void tst_WindowsSaver::keysDoNothing()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    const auto window = startSaverWindow(rig);
    QVERIFY2(window, qPrintable(rig.errorString()));
    QVERIFY2(rig.user.focus(*window), qPrintable(rig.errorString()));

    QVERIFY2(rig.user.pressKeys({QStringLiteral("Escape"), QStringLiteral("Return"),
                                 QStringLiteral("space"), QStringLiteral("a"),
                                 QStringLiteral("alt+F4"), QStringLiteral("alt+space"),
                                 QStringLiteral("ctrl+c")}),
             qPrintable(rig.errorString()));
    QVERIFY2(rig.run.keepsRunningFor(QuietMilliseconds), "a key ended the display");
    QCOMPARE(rig.user.pointer(), rig.display.bottomLeft());
    QVERIFY(takeDropCensus(rig.display.screenshot()).drops > 0);

    QVERIFY2(clicksToEnd(rig.user, rig.run) > 0, qPrintable(rig.errorString()));
    QCOMPARE(rig.run.exitCode(), 0);
    QCOMPARE(rig.user.pointer(), UserPointer);
}

void tst_WindowsSaver::closeRequestEnds()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    const auto window = startSaverWindow(rig);
    QVERIFY2(window, qPrintable(rig.errorString()));
    // As from a window manager; Wine makes it WM_CLOSE.
    QVERIFY(requestClose(rig.display.connection(), *window));
    QVERIFY(rig.run.waitForExit(SoonMilliseconds));
    QVERIFY(rig.run.exitedNormally());
    QCOMPARE(rig.run.exitCode(), 0);
    QCOMPARE(rig.user.pointer(), UserPointer);
}

void tst_WindowsSaver::secondInstanceEndsAtOnce()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    QVERIFY2(startSaver(rig.display, rig.user, rig.run, UserPointer),
             qPrintable(rig.errorString()));

    WineRun second(rig.display, rig.session);
    QVERIFY(second.start({QStringLiteral("/S")}));
    QVERIFY(second.waitForExit(SoonMilliseconds));
    QVERIFY(second.exitedNormally());
    QCOMPARE(second.exitCode(), 0);
    // It neither saved the parked pointer nor moved it.
    QCOMPARE(rig.user.pointer(), rig.display.bottomLeft());

    QVERIFY2(rig.run.keepsRunningFor(QuietMilliseconds), "the first ended with the second");
    QVERIFY2(clicksToEnd(rig.user, rig.run) > 0, qPrintable(rig.errorString()));
    QCOMPARE(rig.run.exitCode(), 0);
    QCOMPARE(rig.user.pointer(), UserPointer);
}

void tst_WindowsSaver::settingsFileSetsTheDrops_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("drops");
    QTest::newRow("5") << QByteArray("[Velmora]\r\n5\r\n") << 5;
    QTest::newRow("20, beyond fifteen") << QByteArray("[Velmora]\r\n20\r\n") << 15;
}

void tst_WindowsSaver::settingsFileSetsTheDrops()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, drops);
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    QVERIFY(rig.run.writeSettings(contents));
    QVERIFY2(startSaver(rig.display, rig.user, rig.run, UserPointer),
             qPrintable(rig.errorString()));
    const QString mismatch = dropMismatch(rig.display, rig.run, drops);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

QTEST_GUILESS_MAIN(tst_WindowsSaver)
#include "tst_windows_saver.moc"
