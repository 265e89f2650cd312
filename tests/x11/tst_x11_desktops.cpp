/*
 * Runs the real saver on virtual X servers under desktop conditions that are hard to set up by
 * hand: two monitors, none, two screens, high font resolutions, signals and a server that dies.
 * Each test makes its own display, so no state passes from one to the next. The usual path places
 * the pointer, starts the saver, judges screenshots by a drop census, ends the run with clicks or
 * a signal, and checks the exit code and that the pointer is back. Resources, signal masks and
 * environment variables must be set before the start, since the program meets them as it comes up.
 */
#include "drop_census.h"
#include "kept_screenshot.h"
#include "saver_steps.h"
#include "screen_shot.h"
#include "test_window.h"
#include "velmora_run.h"
#include "virtual_display.h"
#include "window_manager_requests.h"
#include "xdotool.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace {

// The median width of the drops seen in a few shots.
int medianDropWidth(const VirtualDisplay &display)
{
    QList<int> widths;
    // One shot may hold few drops or some merged into a wide one. Ten shots, 25 ms apart, give
    // enough boxes for the median to shrug off such outliers.
    for (int shot = 0; shot < 10; ++shot) {
        for (const QRect &box : takeDropCensus(display.screenshot()).boxes)
            widths.append(box.width());
        QTest::qWait(25);
    }
    if (widths.isEmpty())
        return 0;
    std::sort(widths.begin(), widths.end());
    // With an even count this is the upper of the two middle values: for 12, 14, 16 and 18 it
    // takes index 2, which is 16.
    return widths[widths.size() / 2];
}

// Where the run's one window lies; nothing when it has not exactly one.
std::optional<QRect> saverGeometry(const VirtualDisplay &display, Xdotool &user,
                                   const VelmoraRun &run)
{
    const QList<quint32> windows = user.windowsOf(run.pid());
    // Two windows are as wrong as none here, so callers that compare with one expected rectangle
    // also check that a single window covers it.
    if (windows.size() != 1)
        return std::nullopt;
    return windowGeometry(display.connection(), windows.first());
}

// Switching the one output off leaves RandR listing no monitor, and frees the screen to take any
// size up to the one the server started with.
bool listNoMonitor(const VirtualDisplay &display, QSize rootSize)
{
    return display.runClient(
            QStringLiteral("xrandr"),
            {"--output", "screen", "--off", "--fb",
             QStringLiteral("%1x%2").arg(rootSize.width()).arg(rootSize.height())});
}

// The pointer on the given screen's root; nothing while it is on another screen.
std::optional<QPoint> pointerOn(const VirtualDisplay &display, int screen)
{
    xcb_connection_t *c = display.connection();
    xcb_query_pointer_reply_t *reply
            = xcb_query_pointer_reply(c, xcb_query_pointer(c, display.root(screen)), nullptr);
    std::optional<QPoint> position;
    // The server answers even when the pointer is on another screen, but then the coordinates do
    // not belong to this root, so they are used only when the screens match.
    if (reply && reply->same_screen)
        position = QPoint(reply->root_x, reply->root_y);
    std::free(reply);
    return position;
}

bool warpPointer(const VirtualDisplay &display, int screen, QPoint to)
{
    xcb_connection_t *c = display.connection();
    // With no source window the move is unconditional, and the target is relative to the given
    // screen's root. The pointer query that follows on the same connection makes sure the move has
    // been carried out and confirms where it ended.
    xcb_warp_pointer(c, XCB_NONE, display.root(screen), 0, 0, 0, 0, std::int16_t(to.x()),
                     std::int16_t(to.y()));
    return pointerOn(display, screen) == to;
}

} // namespace

class tst_X11Desktops : public QObject
{
    Q_OBJECT

private slots:
    void coversBothMonitors();
    void highDpiScalingKeepsPhysicalSize();
    void fontDpiScalesWithinReason_data();
    void fontDpiScalesWithinReason();
    void signalsEndLikeAClick_data();
    void signalsEndLikeAClick();
    void signalsRightAtTheStartEndWithZero_data();
    void signalsIgnoredByTheLauncher_data();
    void signalsIgnoredByTheLauncher();
    void signalsRightAtTheStartEndWithZero();
    void coversTheRootWithNoMonitorListed();
    void followsTheRootSize();
    void endsWhenTheServerGoesAway();
    void startsAgainAfterBeingKilled();
    void keysReachNoHiddenProgram();
    void showsOnTheScreenThatDisplayNames();
};

void tst_X11Desktops::coversBothMonitors()
{
    VirtualDisplay display({1280, 800});
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    // One screen split into two monitors side by side, as RandR reports a dual-head desktop.
    QVERIFY(display.runClient(QStringLiteral("xrandr"),
                              {"--setmonitor", "left", "640/170x800/210+0+0", "screen"}));
    // The form is pixels/millimetres for width and height, then the offset: 640 pixels over 170
    // mm, starting at x = 640. An output belongs to one monitor only, and the left one has it, so
    // this one names none.
    QVERIFY(display.runClient(QStringLiteral("xrandr"),
                              {"--setmonitor", "right", "640/170x800/210+640+0", "none"}));
    Xdotool user(display.name());
    VelmoraRun run(display);
    // On the right monitor, since 900 is past 640, while the saver parks the pointer at the bottom
    // left of the whole screen. It has to cross between monitors and back.
    const QPoint from(900, 400);
    QVERIFY2(startSaver(display, user, run, from), qPrintable(user.lastError()));

    const DropSurvey survey = surveyDrops(display);
    QVERIFY2(survey.everyShotTaken(), qPrintable(survey.describe()));
    QVERIFY2(survey.foreignPixels == 0, qPrintable(survey.describe()));
    const QImage shot = survey.busiestShot;
    // Both halves come from the same shot, cut at x = 640. A drop across the border counts in
    // both, which does no harm as each side only has to show some.
    const int left = takeDropCensus(shot.copy(0, 0, 640, 800)).drops;
    const int right = takeDropCensus(shot.copy(640, 0, 640, 800)).drops;
    QVERIFY2(
            left > 0 && right > 0,
            qPrintable(QStringLiteral("%1 left, %2 right; shot: %3")
                               .arg(left)
                               .arg(right)
                               .arg(keepScreenshot(shot, QStringLiteral("velmora-two-monitors")))));
    QCOMPARE(user.pointer(), display.bottomLeft());

    QVERIFY(clicksToEnd(user, run) > 0);
    QCOMPARE(user.pointer(), from);
}

void tst_X11Desktops::highDpiScalingKeepsPhysicalSize()
{
    // Two displays run side by side, so the scaled drops are compared with plain ones from the
    // same build instead of a fixed number of pixels.
    VirtualDisplay plainDisplay;
    VirtualDisplay scaledDisplay;
    QVERIFY2(plainDisplay.isReady() && scaledDisplay.isReady(),
             qPrintable(plainDisplay.errorString() + scaledDisplay.errorString()));
    Xdotool plainUser(plainDisplay.name());
    Xdotool scaledUser(scaledDisplay.name());
    VelmoraRun plain(plainDisplay);
    VelmoraRun scaled(scaledDisplay);
    // 192 is twice the standard 96 dots per inch, so the drops should come out about twice as
    // wide.
    QVERIFY(scaledDisplay.setResources("Xft.dpi:\t192\n"));
    // An odd position, which scaled pixels cannot express: it must still come back exactly.
    const QPoint from(401, 301);
    QVERIFY2(startSaver(plainDisplay, plainUser, plain, from), qPrintable(plainUser.lastError()));
    QVERIFY2(startSaver(scaledDisplay, scaledUser, scaled, from),
             qPrintable(scaledUser.lastError()));

    const DropSurvey survey = surveyDrops(scaledDisplay);
    QVERIFY2(survey.foreignPixels == 0, qPrintable(survey.describe()));
    const int plainWidth = medianDropWidth(plainDisplay);
    const int scaledWidth = medianDropWidth(scaledDisplay);
    // Twice the width is allowed 15 percent either way, in whole numbers: for a plain median of 17
    // the limits are 17 * 17 / 10 = 28 and 17 * 23 / 10 = 39, around the ideal 34. A plain width
    // of 0 means that no drop was seen and fails first.
    QVERIFY2(plainWidth > 0 && scaledWidth >= plainWidth * 17 / 10
                     && scaledWidth <= plainWidth * 23 / 10,
             qPrintable(QStringLiteral("median drop width %1 plain, %2 scaled")
                                .arg(plainWidth)
                                .arg(scaledWidth)));

    QVERIFY(clicksToEnd(scaledUser, scaled) > 0);
    QCOMPARE(scaled.exitCode(), 0);
    QCOMPARE(scaledUser.pointer(), from);
}

void tst_X11Desktops::fontDpiScalesWithinReason_data()
{
    QTest::addColumn<QByteArray>("dotsPerInch");
    QTest::addColumn<int>("scale");
    // Lines of other resources before it, as a desktop's settings may leave: the saver must not
    // take seconds to read them.
    QTest::addColumn<int>("otherLines");
    QTest::newRow("192, twice") << QByteArray("192") << 2 << 0;
    // Beyond five times the standard 96 it counts as not set.
    QTest::newRow("5000") << QByteArray("5000") << 1 << 0;
    QTest::newRow("50000") << QByteArray("50000") << 1 << 0;
    QTest::newRow("10^6") << QByteArray("1000000") << 1 << 0;
    QTest::newRow("10^9") << QByteArray("1000000000") << 1 << 0;
    QTest::newRow("192 after 60 000 other lines") << QByteArray("192") << 2 << 60000;
}

void tst_X11Desktops::fontDpiScalesWithinReason()
{
    QFETCH(QByteArray, dotsPerInch);
    QFETCH(int, scale);
    QFETCH(int, otherLines);
    VirtualDisplay plainDisplay;
    VirtualDisplay display;
    QVERIFY2(plainDisplay.isReady() && display.isReady(),
             qPrintable(plainDisplay.errorString() + display.errorString()));
    QByteArray resources;
    for (int line = 0; line < otherLines; ++line)
        resources += "program" + QByteArray::number(line) + ".colour:\t#" + QByteArray::number(line)
                + '\n';
    // The resolution comes last, behind the other lines, so a reader that stops early or handles
    // only a short property would miss it and the drops would stay unscaled.
    QVERIFY(display.setResources(resources + "Xcursor.size:\t24\nXft.dpi:\t" + dotsPerInch + '\n'));
    Xdotool plainUser(plainDisplay.name());
    Xdotool user(display.name());
    VelmoraRun plain(plainDisplay);
    VelmoraRun run(display);
    const QPoint from(401, 301);
    QVERIFY2(startSaver(plainDisplay, plainUser, plain, from), qPrintable(plainUser.lastError()));
    QVERIFY2(startSaver(display, user, run, from), qPrintable(user.lastError()));
    // Extreme resolutions might let the saver start and then fail, so it has to stay up for a
    // while before anything is measured.
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));

    const int plainWidth = medianDropWidth(plainDisplay);
    const int width = medianDropWidth(display);
    // Both sides are multiplied by ten to stay in whole numbers, allowing 20 percent either way.
    // At a plain width of 17 and scale 2, width * 10 must lie between 272 and 408, so 28 to 40
    // pixels pass.
    QVERIFY2(plainWidth > 0 && width * 10 >= plainWidth * scale * 8
                     && width * 10 <= plainWidth * scale * 12,
             qPrintable(QStringLiteral("median drop width %1 plain, %2 at %3 dpi")
                                .arg(plainWidth)
                                .arg(width)
                                .arg(QString::fromLatin1(dotsPerInch))));
    QVERIFY(clicksToEnd(user, run) > 0);
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), from);
}

void tst_X11Desktops::signalsEndLikeAClick_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void tst_X11Desktops::signalsEndLikeAClick()
{
    QFETCH(int, number);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    const QPoint from(333, 222);
    QVERIFY2(startSaver(display, user, run, from), qPrintable(user.lastError()));
    QVERIFY(run.signal(number));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    // A process killed by the signal's default action would be gone as well. Only a normal exit
    // with code 0 shows that the program caught the signal and shut down itself, which is also
    // what brings the pointer back.
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), from);
}

void tst_X11Desktops::signalsRightAtTheStartEndWithZero_data()
{
    signalsEndLikeAClick_data();
}

void tst_X11Desktops::signalsRightAtTheStartEndWithZero()
{
    QFETCH(int, number);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    const QPoint from(222, 111);
    // The pointer is placed by hand because `startSaver` waits for a saver on show, and here the
    // program may be gone before it shows anything.
    QVERIFY2(placePointer(user, from), qPrintable(user.lastError()));
    VelmoraRun run(display);
    // Held back until the program lets the signals in, so each arrives at the very start of
    // main, before anything else has run.
    run.blockSignalsAtStart({SIGTERM, SIGINT, SIGHUP});
    // How far the program gets before the signal is sent varies from start to start, so twenty
    // rounds try the race several times. The same `run` is started again each time and keeps its
    // blocked signals.
    for (int round = 0; round < 20; ++round) {
        const QByteArray where = "round " + QByteArray::number(round);
        QVERIFY2(run.start({QStringLiteral("/S")}), where);
        QVERIFY2(run.signal(number), where);
        QVERIFY2(run.waitForExit(SoonMilliseconds), where + ": still running after the signal");
        QVERIFY2(run.exitedNormally(), where + ": ended by the signal");
        QCOMPARE(run.exitCode(), 0);
    }
    // Checked once after all rounds: a single round that moved the pointer and did not put it back
    // would show here.
    QCOMPARE(user.pointer(), from);
}

void tst_X11Desktops::signalsIgnoredByTheLauncher_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("ends");
    QTest::newRow("SIGINT, as for a job in the background") << SIGINT << false;
    QTest::newRow("SIGHUP, as under nohup") << SIGHUP << false;
    // The launcher's way to stop a saver, whatever it left.
    QTest::newRow("SIGTERM") << SIGTERM << true;
}

void tst_X11Desktops::signalsIgnoredByTheLauncher()
{
    QFETCH(int, number);
    QFETCH(bool, ends);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    // Has to come before the start, since a new program inherits ignored signals from whoever
    // launches it. That is how nohup and background jobs protect a program.
    run.ignoreSignalsAtStart({number});
    const QPoint from(333, 222);
    QVERIFY2(startSaver(display, user, run, from), qPrintable(user.lastError()));
    QVERIFY(run.signal(number));
    // A signal that must stay ignored leaves the saver running, so it is watched for a while and
    // then ended by clicks. Both cases then meet in the same checks on exit and pointer.
    if (!ends) {
        QVERIFY(run.keepsRunningFor(QuietMilliseconds));
        QVERIFY(clicksToEnd(user, run) > 0);
    }
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), from);
}

void tst_X11Desktops::coversTheRootWithNoMonitorListed()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    const QRect root(0, 0, 640, 480);
    QVERIFY(listNoMonitor(display, root.size()));
    Xdotool user(display.name());
    const QPoint from(300, 200);
    // The steps of `startSaver` are done one by one here, because the corner to wait for is that
    // of the shrunken root.
    QVERIFY2(placePointer(user, from), qPrintable(user.lastError()));
    VelmoraRun run(display);
    QVERIFY(run.start({QStringLiteral("/S")}));
    // QRect counts its last row as inside, so the bottom left of a root 480 high is (0, 479). Only
    // when the pointer is there is the saver taken to be up and its window measured.
    QVERIFY2(user.waitForPointer(root.bottomLeft(), SoonMilliseconds),
             "the pointer is not parked in the root's corner");
    QCOMPARE(saverGeometry(display, user, run), std::optional<QRect>(root));
    const DropSurvey survey = surveyDrops(display, 10);
    QVERIFY2(survey.mostDrops > 0 && survey.foreignPixels == 0, qPrintable(survey.describe()));
    QVERIFY(clicksToEnd(user, run) > 0);
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), from);
}

void tst_X11Desktops::followsTheRootSize()
{
    // The server's first size is the upper limit for later ones, so 800 by 600 leaves room for
    // both sizes used below.
    VirtualDisplay display({800, 600});
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    const QPoint from(300, 200);
    QVERIFY2(startSaver(display, user, run, from), qPrintable(user.lastError()));

    // Smaller, and the monitor gone with it: the server keeps the pointer in the new corner.
    const QRect smaller(0, 0, 640, 480);
    QVERIFY(listNoMonitor(display, smaller.size()));
    // The program hears of the new size only after the server has changed it, so its window is
    // polled. While it has no window or more than one, the comparison simply fails and is tried
    // again.
    QTRY_COMPARE_WITH_TIMEOUT(saverGeometry(display, user, run), std::optional<QRect>(smaller),
                              SoonMilliseconds);
    QCOMPARE(user.pointer(), smaller.bottomLeft());

    const QRect larger(0, 0, 720, 540);
    // Growing is the harder direction: a window that kept its size would leave a strip of the root
    // uncovered at the right and bottom.
    QVERIFY(listNoMonitor(display, larger.size()));
    QTRY_COMPARE_WITH_TIMEOUT(saverGeometry(display, user, run), std::optional<QRect>(larger),
                              SoonMilliseconds);
    const DropSurvey survey = surveyDrops(display, 10);
    // Foreign pixels after the growth would mean that the new area is not painted black or that
    // something shows through.
    QVERIFY2(survey.foreignPixels == 0, qPrintable(survey.describe()));
    QVERIFY(clicksToEnd(user, run) > 0);
    QCOMPARE(run.exitCode(), 0);
    // The position from before the start must survive both size changes, although the server
    // itself moved the pointer in between. It still fits, as (300, 200) lies inside the smallest
    // root.
    QCOMPARE(user.pointer(), from);
}

void tst_X11Desktops::endsWhenTheServerGoesAway()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    QVERIFY2(startSaver(display, user, run, {100, 100}), qPrintable(user.lastError()));
    QElapsedTimer sinceKill;
    sinceKill.start();
    display.kill();
    QVERIFY2(run.waitForExit(SoonMilliseconds), "still running without its X server");
    qInfo("ended %lld ms after the server", sinceKill.elapsed());
    // Losing the server must end in an orderly exit, not a crash, and the code must differ from 0
    // so that a launcher can tell it from a click.
    QVERIFY(run.exitedNormally());
    QVERIFY(run.exitCode() != 0);
}

void tst_X11Desktops::startsAgainAfterBeingKilled()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun killed(display);
    QVERIFY2(startSaver(display, user, killed, {200, 200}), qPrintable(user.lastError()));
    // SIGKILL cannot be caught, so the program has no chance to put back the pointer or remove its
    // files. The next run starts from what this one left.
    QVERIFY(killed.signal(SIGKILL));
    QVERIFY(killed.waitForExit(SoonMilliseconds));

    // Same runtime directory, so the killed run's instance lock is still there.
    VelmoraRun next(display, killed.runtimeDirectory());
    const QPoint from(300, 100);
    QVERIFY2(startSaver(display, user, next, from), qPrintable(user.lastError()));
    // A run that took the leftover lock for a living saver would give up soon, so it has to stay
    // up before the clicks end it.
    QVERIFY(next.keepsRunningFor(QuietMilliseconds));
    QVERIFY(clicksToEnd(user, next) > 0);
    QCOMPARE(next.exitCode(), 0);
    QCOMPARE(user.pointer(), from);
}

void tst_X11Desktops::keysReachNoHiddenProgram()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    // The program the user was typing into before the saver came up.
    TestWindow editor(display.name(), QRect(50, 50, 300, 200), qRgb(255, 255, 255));
    // The window has to ask for key events before the first key is typed, as the server does not
    // deliver presses that nobody selected.
    QVERIFY(editor.isReady() && editor.listenForKeys());
    QVERIFY2(user.focus(editor.id()), qPrintable(user.lastError()));
    QVERIFY(user.pressKeys({QStringLiteral("a")}));
    // This first press proves that keys do reach the editor. Without it, an unchanged count later
    // could simply mean that nothing was ever delivered.
    QCOMPARE(editor.keyPresses(), std::optional<int>(1));

    VelmoraRun run(display);
    const QPoint from(500, 400);
    QVERIFY2(startSaver(display, user, run, from), qPrintable(user.lastError()));
    QVERIFY(user.pressKeys({QStringLiteral("p"), QStringLiteral("w"), QStringLiteral("Return")}));
    // The keys must not end the saver either. The wait also gives a stray press time to arrive
    // before the editor's count is read again.
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    QCOMPARE(editor.keyPresses(), std::optional<int>(1));

    QVERIFY(clicksToEnd(user, run) > 0);
    // The focus never left the editor, so typing goes on there.
    QCOMPARE(user.focusedWindow(), std::optional<quint32>(editor.id()));
    QVERIFY(user.pressKeys({QStringLiteral("b")}));
    // Exactly one more than before: the key typed now arrives, and the three typed during the
    // saver do not turn up late.
    QCOMPARE(editor.keyPresses(), std::optional<int>(2));
}

void tst_X11Desktops::showsOnTheScreenThatDisplayNames()
{
    // Two X screens of different sizes, the saver started on the second one while the pointer
    // is on the first.
    const QSize second(640, 480);
    VirtualDisplay display({800, 600}, second);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    const QPoint from(300, 200);
    // The pointer is moved through xcb and not xdotool, because the helper takes the screen as an
    // argument and reports failure if the pointer did not land there.
    QVERIFY(warpPointer(display, 0, from));
    VelmoraRun run(display);
    // The suffix picks the screen within the same server, counting from 0, so ".1" is the second
    // one.
    run.setEnvironmentVariable(QStringLiteral("DISPLAY"), display.name() + QStringLiteral(".1"));
    QVERIFY(run.start({QStringLiteral("/S")}));
    // While the pointer is still on the first screen `pointerOn` gives nothing, which keeps the
    // poll going. The parked position is (0, 479) on a screen 480 high.
    QTRY_COMPARE_WITH_TIMEOUT(pointerOn(display, 1),
                              std::optional<QPoint>({0, second.height() - 1}), SoonMilliseconds);
    // The whole of that screen and nothing of the other.
    QTRY_VERIFY_WITH_TIMEOUT(takeDropCensus(grabWindow(display.connection(), display.root(1))).drops
                                     > 0,
                             SoonMilliseconds);
    // A fresh shot is judged once drops are known to show, so the black of a screen with nothing
    // on it yet cannot pass for a saver.
    const DropCensus census = takeDropCensus(grabWindow(display.connection(), display.root(1)));
    QCOMPARE(census.foreignPixels, 0);
    // The display's own screenshot still holds pixels that are neither black nor a drop's grey, as
    // it would not if the saver had covered that screen too.
    QVERIFY(takeDropCensus(display.screenshot()).foreignPixels > 0);

    // Clicks have to land on the saver, so this user is attached to the second screen as well.
    Xdotool user(display.name() + QStringLiteral(".1"));
    QVERIFY2(clicksToEnd(user, run) > 0, qPrintable(user.lastError()));
    QCOMPARE(run.exitCode(), 0);
    // The pointer must come back across screens: a saver that restored only the coordinates would
    // leave it on the second screen, and this would be nothing.
    QCOMPARE(pointerOn(display, 0), std::optional<QPoint>(from));
}

QTEST_GUILESS_MAIN(tst_X11Desktops)
#include "tst_x11_desktops.moc"
