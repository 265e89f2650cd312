#include "drop_census.h"
#include "saver_steps.h"
#include "saver_survey.h"
#include "virtual_display.h"
#include "window_manager_requests.h"
#include "wine_run.h"
#include "wine_session.h"
#include "xdotool.h"

#include <QTest>

namespace {

// Wine reports motion as the X server does; spaced so that each counts on its own.
constexpr int MoveSpacingMilliseconds = 150;

const QPoint UserPointer(400, 300);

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
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    // The bare server's weave shows wherever the saver leaves the screen uncovered.
    QVERIFY(takeDropCensus(display.screenshot()).foreignPixels > 0);
    WineSession session;
    QVERIFY2(session.isReady(), qPrintable(session.errorString()));
    Xdotool user(display.name());
    WineRun run(display, session);
    QVERIFY2(startSaver(display, user, run, UserPointer), qPrintable(user.lastError()));
    QCOMPARE(user.pointer(), display.bottomLeft());
    const QString mismatch = dropMismatch(display, run, 10);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(run.keepsRunningFor(0));
}

void tst_WindowsSaver::clickEndsAndRestoresThePointer()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    WineSession session;
    QVERIFY2(session.isReady(), qPrintable(session.errorString()));
    Xdotool user(display.name());
    const QList<QPoint> places {{400, 300}, {0, 0}, {799, 599}, {799, 0}, {123, 456}};
    for (int round = 0; round < 20; ++round) {
        const QPoint from = places[round % places.size()];
        const int button = 1 + round % 3;
        const QByteArray where = QStringLiteral("round %1 from (%2, %3), button %4: ")
                                         .arg(round)
                                         .arg(from.x())
                                         .arg(from.y())
                                         .arg(button)
                                         .toUtf8();
        WineRun run(display, session);
        QVERIFY2(startSaver(display, user, run, from), where + user.lastError().toUtf8());
        QVERIFY2(clicksToEnd(user, run, button) > 0, where + user.lastError().toUtf8());
        QVERIFY2(run.exitedNormally() && run.exitCode() == 0,
                 where + QByteArray::number(run.exitCode()));
        const QPoint back = user.pointer();
        QVERIFY2(back == from,
                 where + QByteArray::number(back.x()) + ", " + QByteArray::number(back.y()));
    }
}

void tst_WindowsSaver::movesEnd()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    WineSession session;
    QVERIFY2(session.isReady(), qPrintable(session.errorString()));
    Xdotool user(display.name());
    WineRun run(display, session);
    QVERIFY2(startSaver(display, user, run, UserPointer), qPrintable(user.lastError()));
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    // Down the left edge, where drops have wrapped to the right before they get there.
    int moves = 0;
    for (; moves < 4 && run.keepsRunningFor(MoveSpacingMilliseconds); ++moves)
        QVERIFY2(user.movePointer({0, 100 + 100 * moves}), qPrintable(user.lastError()));
    QVERIFY2(run.waitForExit(SoonMilliseconds), "still running after four moves");
    QVERIFY2(moves > 1, "the first move ended it");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), UserPointer);
}

void tst_WindowsSaver::keysDoNothing()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    WineSession session;
    QVERIFY2(session.isReady(), qPrintable(session.errorString()));
    Xdotool user(display.name());
    WineRun run(display, session);
    QVERIFY2(startSaver(display, user, run, UserPointer), qPrintable(user.lastError()));
    const QList<quint32> windows = user.windowsOf(run.pid());
    QCOMPARE(windows.size(), 1);
    QVERIFY2(user.focus(windows.first()), qPrintable(user.lastError()));

    QVERIFY2(user.pressKeys({QStringLiteral("Escape"), QStringLiteral("Return"),
                             QStringLiteral("space"), QStringLiteral("a"), QStringLiteral("alt+F4"),
                             QStringLiteral("alt+space"), QStringLiteral("ctrl+c")}),
             qPrintable(user.lastError()));
    QVERIFY2(run.keepsRunningFor(QuietMilliseconds), "a key ended the display");
    QCOMPARE(user.pointer(), display.bottomLeft());
    QVERIFY(takeDropCensus(display.screenshot()).drops > 0);

    QVERIFY2(clicksToEnd(user, run) > 0, qPrintable(user.lastError()));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), UserPointer);
}

void tst_WindowsSaver::closeRequestEnds()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    WineSession session;
    QVERIFY2(session.isReady(), qPrintable(session.errorString()));
    Xdotool user(display.name());
    WineRun run(display, session);
    QVERIFY2(startSaver(display, user, run, UserPointer), qPrintable(user.lastError()));
    const QList<quint32> windows = user.windowsOf(run.pid());
    QCOMPARE(windows.size(), 1);
    // As from a window manager; Wine makes it WM_CLOSE.
    QVERIFY(requestClose(display.connection(), windows.first()));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), UserPointer);
}

void tst_WindowsSaver::secondInstanceEndsAtOnce()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    WineSession session;
    QVERIFY2(session.isReady(), qPrintable(session.errorString()));
    Xdotool user(display.name());
    WineRun first(display, session);
    QVERIFY2(startSaver(display, user, first, UserPointer), qPrintable(user.lastError()));

    WineRun second(display, session);
    QVERIFY(second.start({QStringLiteral("/S")}));
    QVERIFY(second.waitForExit(SoonMilliseconds));
    QVERIFY(second.exitedNormally());
    QCOMPARE(second.exitCode(), 0);
    // It neither saved the parked pointer nor moved it.
    QCOMPARE(user.pointer(), display.bottomLeft());

    QVERIFY2(first.keepsRunningFor(QuietMilliseconds), "the first ended with the second");
    QVERIFY2(clicksToEnd(user, first) > 0, qPrintable(user.lastError()));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(user.pointer(), UserPointer);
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
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    WineSession session;
    QVERIFY2(session.isReady(), qPrintable(session.errorString()));
    Xdotool user(display.name());
    WineRun run(display, session);
    QVERIFY(run.writeSettings(contents));
    QVERIFY2(startSaver(display, user, run, UserPointer), qPrintable(user.lastError()));
    const QString mismatch = dropMismatch(display, run, drops);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

QTEST_GUILESS_MAIN(tst_WindowsSaver)
#include "tst_windows_saver.moc"
