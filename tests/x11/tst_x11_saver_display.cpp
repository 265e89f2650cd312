/*
 * Follows one saver at a time through its life on a virtual X server: it parks the pointer, shows
 * its drops, and on a click, a wheel step, enough moves or a signal ends and puts the pointer
 * back. Most tests hand startSaver the place the pointer comes from, act as a user or disturb the
 * server, and then compare the pointer with that place. No state passes between tests, as each
 * creates its own display and runs. Pausing the saver or the server is what makes the timing
 * repeatable.
 */
#include "busy_cores.h"
#include "drop_census.h"
#include "kept_screenshot.h"
#include "saver_steps.h"
#include "saver_survey.h"
#include "velmora_run.h"
#include "virtual_display.h"
#include "xdotool.h"

#include <QTest>

#include <csignal>
#include <optional>

namespace {

// Down the left edge first, then anywhere: a place that none of `used` is.
std::optional<QPoint> placeClearOfDrops(const QImage &shot, const QList<QPoint> &used)
{
    // On a shot of 800 x 600 the search tries (0, 50), (0, 100) and so on to (0, 550), then the
    // column at x = 50. The top row is left out because y starts at one step.
    constexpr int Step = 50;
    for (int x = 0; x < shot.width(); x += Step) {
        for (int y = Step; y < shot.height(); y += Step) {
            const QPoint place(x, y);
            // A used place is passed over because moving the pointer there again might be no move
            // at all, and the X server reports no motion for that.
            if (!used.contains(place) && clearOfDrops(shot, place))
                return place;
        }
    }
    // Reached when each place of the grid is used or under a drop, and also for an empty image.
    return std::nullopt;
}

} // namespace

class tst_X11SaverDisplay : public QObject
{
    Q_OBJECT

private slots:
    void parksThePointer_data();
    void parksThePointer();
    void showsTenGreyDropsOnBlack();
    void clickEndsAndRestoresThePointer();
    void restoresThePointerUnderLoad();
    void whileTheServerIsStopped_data();
    void whileTheServerIsStopped();
    void wheelStepEndsAndRestoresThePointer_data();
    void wheelStepEndsAndRestoresThePointer();
    void thirdMoveEnds_data();
    void thirdMoveEnds();
    void keysDoNothing();
};

// A dpi of 0 leaves the resource unset. In the tall row 15 times 3000 is 45000, above 32767, the
// most that a signed 16-bit number holds. The last row sets 192, twice the usual 96, and the
// pointer must still reach the real corner.
void tst_X11SaverDisplay::parksThePointer_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<int>("dpi");
    QTest::newRow("centre") << QSize(800, 600) << QPoint(400, 300) << 0;
    QTest::newRow("top-left") << QSize(640, 480) << QPoint(0, 0) << 0;
    QTest::newRow("bottom-right, tall") << QSize(600, 1000) << QPoint(599, 999) << 0;
    // The park point, 15 times the height, is past what 16 bits hold.
    QTest::newRow("past 16 bits in twips") << QSize(1280, 3000) << QPoint(640, 1500) << 0;
    QTest::newRow("scaled twice") << QSize(800, 600) << QPoint(400, 300) << 192;
}

void tst_X11SaverDisplay::parksThePointer()
{
    QFETCH(QSize, screen);
    QFETCH(QPoint, from);
    QFETCH(int, dpi);
    VirtualDisplay display(screen);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    // Set before the saver starts, so that it finds the value when it reads the resources.
    if (dpi)
        QVERIFY(display.setResources("Xft.dpi:\t" + QByteArray::number(dpi) + '\n'));
    VelmoraRun run(display);
    QVERIFY2(startSaver(display, user, run, from), qPrintable(user.lastError()));
    // The parking moves the pointer as well, and that alone must not end the saver.
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    QCOMPARE(user.pointer(), display.bottomLeft());
}

void tst_X11SaverDisplay::showsTenGreyDropsOnBlack()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    // The bare server shows a black and white weave, so a screen left uncovered would show.
    QVERIFY(takeDropCensus(display.screenshot()).foreignPixels > 0);
    Xdotool user(display.name());
    VelmoraRun run(display);
    QVERIFY2(startSaver(display, user, run, {400, 300}), qPrintable(user.lastError()));

    // Without a settings file the saver shows ten drops. The survey keeps the highest number found
    // in its shots, and that must be exactly 10: a shot with eleven would fail as well.
    const DropSurvey survey = surveySaver(display, run, 10);
    QVERIFY2(survey.everyShotTaken(), qPrintable(survey.describe()));
    // Worked out before the checks, because a failing check returns at once: the screenshot has to
    // be kept by then. With VELMORA_X11_SCREENSHOTS set it is kept after a success too.
    const bool honest = survey.mostDrops == 10 && survey.foreignPixels == 0;
    QString shot;
    if (!honest || qEnvironmentVariableIsSet("VELMORA_X11_SCREENSHOTS"))
        shot = keepScreenshot(survey.busiestShot, QStringLiteral("velmora-ten-drops"));
    const QString details = survey.describe() + QStringLiteral("; busiest shot: ") + shot;
    QVERIFY2(survey.mostDrops == 10, qPrintable(details));
    QVERIFY2(survey.foreignPixels == 0, qPrintable(details));
    QVERIFY(run.keepsRunningFor(0));
}

void tst_X11SaverDisplay::clickEndsAndRestoresThePointer()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    // Edges and corners too, for the clamping; each differs from the one before it.
    const QList<QPoint> places {{400, 300}, {0, 0},    {799, 599}, {799, 0},   {1, 598},
                                {123, 456}, {700, 50}, {0, 300},   {400, 599}, {37, 11}};
    // Twenty rounds visit the ten places twice. The buttons change in threes, so a place gets
    // another one the second time: (400, 300) has button 0 in round 0 and button 1 in round 10.
    for (int round = 0; round < 20; ++round) {
        VelmoraRun run(display);
        // The helper reports by text, and an empty text means success.
        const QString failure = clickEndsAndRestores(
                display, user, run, places[round % places.size()], EveryButton[round % 3]);
        QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("round %1 ").arg(round) + failure));
    }
}

// A hundred rounds, twenty from each of five places, look for a pointer that is not yet back when
// the process has ended.
void tst_X11SaverDisplay::restoresThePointerUnderLoad()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    const QList<QPoint> places {{400, 300}, {0, 0}, {799, 599}, {799, 0}, {123, 456}};
    // Wrong pointers are gathered and reported together, which shows how often and from where it
    // happens. A saver that does not start or end stops the test at once.
    QStringList failures;
    for (int round = 0; round < 100; ++round) {
        VelmoraRun run(display);
        const QPoint from = places[round % places.size()];
        const QString where
                = QStringLiteral("round %1 from (%2, %3): ").arg(round).arg(from.x()).arg(from.y());
        QVERIFY2(startSaver(display, user, run, from), qPrintable(where + user.lastError()));
        // Declared outside the inner block, whose end also ends the load: the checks and the next
        // start run on idle cores.
        int clicks = 0;
        {
            // Loaded only while it ends, where a pointer left parked would show: loaded
            // throughout, the starts would take most of the time.
            const BusyCores busy;
            clicks = clicksToEnd(user, run);
        }
        QVERIFY2(clicks > 0, qPrintable(where + QStringLiteral("the clicks did not end it")));
        QVERIFY2(run.exitCode() == 0, qPrintable(where + QString::number(run.exitCode())));
        // Read once, without waiting: by the time the saver has exited, the pointer must already
        // be back.
        const QPoint back = user.pointer();
        if (back != from)
            failures.append(where
                            + QStringLiteral("pointer at (%1, %2)").arg(back.x()).arg(back.y()));
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
}

void tst_X11SaverDisplay::whileTheServerIsStopped_data()
{
    QTest::addColumn<int>("stoppedMilliseconds");
    QTest::addColumn<bool>("endedWhileStopped");
    // The move back cannot be waited for; seconds on, the frames drawn unread would have filled
    // the connection until a write blocked.
    QTest::newRow("ended at once") << 0 << true;
    QTest::newRow("ended some seconds on") << 6000 << true;
    QTest::newRow("going on afterwards") << 1000 << false;
}

// The rows share one course: stop the server, wait, perhaps ask the saver to end, and let the
// server go on. A saver asked to end must do so while the server is still silent; one left alone
// must carry on as if nothing had happened.
void tst_X11SaverDisplay::whileTheServerIsStopped()
{
    QFETCH(int, stoppedMilliseconds);
    QFETCH(bool, endedWhileStopped);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    const QPoint from(123, 456);
    VelmoraRun run(display);
    QVERIFY2(startSaver(display, user, run, from), qPrintable(user.lastError()));

    // As under a debugger, or hung: the server reads and answers nothing.
    QVERIFY(display.pauseServer(true));
    QTest::qWait(stoppedMilliseconds);
    bool ended = false;
    if (endedWhileStopped) {
        QVERIFY(run.signal(SIGTERM));
        // Kept for later, since the server has to run again before a check may return from the
        // test.
        ended = run.waitForExit(SoonMilliseconds);
    }
    QVERIFY(display.pauseServer(false));
    if (!endedWhileStopped) {
        // The drops go on, and the saver ends as ever.
        QVERIFY(run.keepsRunningFor(QuietMilliseconds));
        QVERIFY2(clicksToEnd(user, run) > 0, qPrintable(user.lastError()));
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(user.pointer(), from);
        return;
    }
    // The wait was over before the server went on, so success here means that the saver did not
    // need an answer from it.
    QVERIFY2(ended, "a request to end went unheard while the X server was stopped");
    const QByteArray error = run.errorOutput();
    QVERIFY2(run.exitedNormally(), error.constData());
    // Status 0 although the pointer was not put back: that is told in one line of error output,
    // and the pointer's place is not checked in these rows.
    QCOMPARE(run.exitCode(), 0);
    QVERIFY2(error.count('\n') == 1 && error.contains("the pointer could not be put back"),
             error.constData());
}

void tst_X11SaverDisplay::wheelStepEndsAndRestoresThePointer_data()
{
    QTest::addColumn<QPoint>("wheel");
    // X reports each step of the wheel as a press of a button of its own, 4 to 7.
    QTest::newRow("up (4)") << QPoint(0, -1);
    QTest::newRow("down (5)") << QPoint(0, 1);
    QTest::newRow("left (6)") << QPoint(-1, 0);
    QTest::newRow("right (7)") << QPoint(1, 0);
}

void tst_X11SaverDisplay::wheelStepEndsAndRestoresThePointer()
{
    QFETCH(QPoint, wheel);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    const QString failure
            = clickEndsAndRestores(display, user, run, {420, 280}, DesktopUser::LeftButton, wheel);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// The two rows differ in when the saver reads the moves: one after another, or three together
// after a pause.
void tst_X11SaverDisplay::thirdMoveEnds_data()
{
    QTest::addColumn<bool>("busy");
    QTest::newRow("one move at a time") << false;
    // A saver too busy to read its events finds the moves queued together; each still counts.
    QTest::newRow("moves queued while busy") << true;
}

void tst_X11SaverDisplay::thirdMoveEnds()
{
    QFETCH(bool, busy);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    const QPoint from(500, 200);
    QVERIFY2(startSaver(display, user, run, from), qPrintable(user.lastError()));
    // Parking the pointer is the first move the saver counts. Drops pass over every place, the
    // left edge too, and ignore a move onto them; so each move goes where the stopped saver's
    // drops cannot be by the time it reads it.
    QList<QPoint> used {display.bottomLeft()};
    // Moves the pointer to a place that is new and clear in the given shot, and fails if there is
    // none. Waiting for the pointer to arrive makes sure that the server has carried out one move
    // before the next is asked for.
    auto moveClear = [&](const QImage &shot) {
        const std::optional<QPoint> to = placeClearOfDrops(shot, used);
        if (!to)
            return false;
        used.append(*to);
        return user.moveTo(*to) && user.waitForPointer(*to, SoonMilliseconds);
    };
    if (busy) {
        QVERIFY(run.pause(SoonMilliseconds));
        // One shot serves the three moves, because a paused saver draws nothing new and the clear
        // places stay clear.
        const QImage shot = settledScreenshot(display, SoonMilliseconds);
        QVERIFY(!shot.isNull());
        for (int move = 1; move <= 3; ++move)
            QVERIFY2(moveClear(shot), qPrintable(user.lastError()));
        // Going on, the saver finds three moves waiting. With the parking that makes four, so it
        // must end.
        QVERIFY(run.signal(SIGCONT));
    } else {
        // Sets the first move apart in time from the parking.
        QTest::qWait(DesktopUser::MoveSpacingMilliseconds);
        for (int move = 1; move <= 3; ++move) {
            // Paused anew for each move: the drops have gone on since the last one, so the old
            // shot no longer tells which places are clear.
            QVERIFY(run.pause(SoonMilliseconds));
            const QImage shot = settledScreenshot(display, SoonMilliseconds);
            QVERIFY(!shot.isNull());
            QVERIFY2(moveClear(shot), qPrintable(user.lastError()));
            QVERIFY(run.signal(SIGCONT));
            // After the first and second move the saver has counted two and three, and must still
            // run. The third makes four, and its end is awaited below the loop.
            if (move < 3)
                QVERIFY2(run.keepsRunningFor(QuietMilliseconds), "ended before the fourth move");
        }
    }
    QVERIFY2(run.waitForExit(SoonMilliseconds), "still running after the fourth move");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), from);
}

void tst_X11SaverDisplay::keysDoNothing()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    const QPoint from(250, 350);
    QVERIFY2(startSaver(display, user, run, from), qPrintable(user.lastError()));
    // Exactly one window, so there is no doubt about which one should get the keys.
    const QList<quint32> windows = user.windowsOf(run.pid());
    QCOMPARE(windows.size(), 1);
    QVERIFY2(user.focus(windows.first()), qPrintable(user.lastError()));
    // Without this check keys that went elsewhere would look like keys that do nothing.
    QCOMPARE(user.focusedWindow(), windows.first());

    QVERIFY2(user.pressKeys({QStringLiteral("Escape"), QStringLiteral("Return"),
                             QStringLiteral("space"), QStringLiteral("a"), QStringLiteral("q"),
                             QStringLiteral("alt+F4"), QStringLiteral("ctrl+c"),
                             QStringLiteral("ctrl+q")}),
             qPrintable(user.lastError()));
    // Outlasting the keys is not enough: the pointer must still be parked and drops must still be
    // on the screen.
    QVERIFY2(run.keepsRunningFor(QuietMilliseconds), "a key ended the display");
    QCOMPARE(user.pointer(), display.bottomLeft());
    QVERIFY(takeDropCensus(display.screenshot()).drops > 0);

    // The mouse still ends the saver after the keys.
    QVERIFY2(clicksToEnd(user, run) > 0, qPrintable(user.lastError()));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), from);
}

// QImage works without a QGuiApplication, so the screenshots need no display on the test's side.
QTEST_GUILESS_MAIN(tst_X11SaverDisplay)
#include "tst_x11_saver_display.moc"
