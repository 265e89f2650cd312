#include "drop_census.h"
#include "kept_screenshot.h"
#include "map_watch.h"
#include "other_client.h"
#include "saver_steps.h"
#include "test_window.h"
#include "velmora_run.h"
#include "virtual_display.h"
#include "xdotool.h"
#include "xscreensaver_daemon.h"

#include <QDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/wait.h>

#include <algorithm>
#include <optional>

namespace {

// How soon a saver must be gone once its daemon has sent it SIGTERM.
constexpr int StopMilliseconds = 1000;
// A tick of the saver, so that shots in a row mostly differ.
constexpr int ShotSpacingMilliseconds = 20;
constexpr int Shots = 20;

// Not black, not white and no drop grey, so that any part of a host window left uncovered
// shows as foreign pixels.
const QRgb HostBackground = qRgb(40, 90, 160);
const QRect HostGeometry(100, 100, 400, 300);
// Inside the host window, so that a saver parking or restoring the pointer would show.
const QPoint UserPointer(250, 250);
// Drops 1 to 4 fall at four different speeds, so no two of them keep hiding each other, as two
// of the same speed can: every drop shows alone in some shot of a survey.
const QByteArray FourDrops = "[Velmora]\r\n4\r\n";

// One screenshot of hosted savers: the drops in each host window, the foreign pixels in all of
// them, and how many pixels outside them differ from the bare screen.
struct HostedShot
{
    QImage screen;
    QList<int> drops;
    int foreignPixels = 0;
    int changedOutside = 0;

    // Each saver covers its window and shows drops, and the rest of the screen is left alone.
    bool clean() const
    {
        return !screen.isNull() && !drops.contains(0) && foreignPixels == 0 && changedOutside == 0;
    }
};

HostedShot shoot(const VirtualDisplay &display, const QImage &bare, const QList<QRect> &windows)
{
    HostedShot shot;
    shot.screen = display.screenshot();
    if (shot.screen.isNull() || shot.screen.size() != bare.size())
        return shot;
    for (const QRect &window : windows) {
        const DropCensus census = takeDropCensus(shot.screen.copy(window));
        shot.drops.append(census.drops);
        shot.foreignPixels += census.foreignPixels;
    }
    for (int y = 0; y < bare.height(); ++y) {
        for (int x = 0; x < bare.width(); ++x) {
            const bool inside = std::any_of(windows.begin(), windows.end(),
                                            [&](const QRect &w) { return w.contains(x, y); });
            if (!inside && shot.screen.pixel(x, y) != bare.pixel(x, y))
                ++shot.changedOutside;
        }
    }
    return shot;
}

// For a check's message, which QVERIFY2 builds whether the check fails or not: the screenshot
// is kept when the check fails, or always when VELMORA_X11_SCREENSHOTS asks for it.
QByteArray describe(const HostedShot &shot, const QString &name, bool failed)
{
    QStringList drops;
    for (int count : shot.drops)
        drops.append(QString::number(count));
    const QString kept = failed || qEnvironmentVariableIsSet("VELMORA_X11_SCREENSHOTS")
            ? keepScreenshot(shot.screen, name)
            : QStringLiteral("not kept");
    return QStringLiteral("drops %1 and %2 foreign pixels inside, %3 pixels changed outside; %4")
            .arg(drops.join(QStringLiteral(", ")))
            .arg(shot.foreignPixels)
            .arg(shot.changedOutside)
            .arg(kept)
            .toUtf8();
}

QByteArray describe(const HostedShot &shot, const QString &name)
{
    return describe(shot, name, !shot.clean());
}

// Polls until a shot is clean; the last shot either way.
HostedShot waitForCleanShot(const VirtualDisplay &display, const QImage &bare,
                            const QList<QRect> &windows)
{
    HostedShot shot;
    // The shot says whether it came in time.
    [[maybe_unused]] const bool clean = QTest::qWaitFor(
            [&] { return (shot = shoot(display, bare, windows)).clean(); }, SoonMilliseconds);
    return shot;
}

bool startHosted(VelmoraRun &run, const QString &windowId)
{
    run.setEnvironmentVariable(QStringLiteral("XSCREENSAVER_WINDOW"), windowId);
    return run.start({QStringLiteral("/S")});
}

bool endsWithStatusZero(VelmoraRun &run)
{
    return run.waitForExit(SoonMilliseconds) && run.exitedNormally() && run.exitCode() == 0;
}

} // namespace

class tst_X11Hosted : public QObject
{
    Q_OBJECT

private slots:
    void drawsInTheHostWindowOnly();
    void followsTheHostWindowSize();
    void endsWhenTheHostWindowGoes();
    void runsOnTwoWindowsSideBySide();
    void secondSaverOnTheSameWindowEndsAtOnce();
    void refusesABadWindowId_data();
    void refusesABadWindowId();
    void runsUnderXScreenSaver();
};

void tst_X11Hosted::drawsInTheHostWindowOnly()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    const QImage bare = display.screenshot();
    Xdotool user(display.name());
    QVERIFY2(placePointer(user, UserPointer), qPrintable(user.lastError()));
    TestWindow host(display.name(), HostGeometry, HostBackground);
    QVERIFY(host.isReady());
    // A daemon's window is none of the window manager's business: a daemon that watches the
    // root window would take such messages as meant for it.
    MapWatch watch(display.name());
    QVERIFY(watch.isReady());
    // Until the saver covers it, the window shows its own colour.
    QVERIFY(shoot(display, bare, {HostGeometry}).foreignPixels > 0);

    VelmoraRun run(display);
    QVERIFY(run.writeSettings(FourDrops));
    QVERIFY(startHosted(run, host.hexId()));
    const HostedShot first = waitForCleanShot(display, bare, {HostGeometry});
    QVERIFY2(first.clean(), describe(first, QStringLiteral("velmora-hosted-first")));
    int mostDrops = 0;
    for (int i = 0; i < Shots; ++i) {
        QThread::msleep(ShotSpacingMilliseconds);
        const HostedShot shot = shoot(display, bare, {HostGeometry});
        QVERIFY2(shot.clean(), describe(shot, QStringLiteral("velmora-hosted")));
        mostDrops = qMax(mostDrops, shot.drops.first());
    }
    QCOMPARE(mostDrops, 4);
    QCOMPARE(user.pointer(), UserPointer);

    // The daemon owns the input: moves and clicks over the saver end nothing. They land at the
    // window's left edge, which drops leave before reaching it, so on the saver's background.
    for (int y : {150, 200, 250, 300, 350}) {
        QVERIFY2(user.moveTo({HostGeometry.left(), y}), qPrintable(user.lastError()));
        QTest::qWait(50);
    }
    QVERIFY2(user.click(DesktopUser::LeftButton) && user.click(DesktopUser::RightButton),
             qPrintable(user.lastError()));
    QVERIFY2(run.keepsRunningFor(QuietMilliseconds), "the mouse ended a hosted saver");
    QCOMPARE(user.pointer(), QPoint(HostGeometry.left(), 350));

    const auto messages = watch.windowManagerMessages();
    QVERIFY(messages);
    QCOMPARE(*messages, QStringList {});

    QVERIFY(run.signal(SIGTERM));
    QVERIFY(endsWithStatusZero(run));
    QCOMPARE(user.pointer(), QPoint(HostGeometry.left(), 350));
}

void tst_X11Hosted::followsTheHostWindowSize()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    const QImage bare = display.screenshot();
    TestWindow host(display.name(), HostGeometry, HostBackground);
    QVERIFY(host.isReady());
    VelmoraRun run(display);
    QVERIFY(startHosted(run, host.hexId()));
    const HostedShot before = waitForCleanShot(display, bare, {HostGeometry});
    QVERIFY2(before.clean(), describe(before, QStringLiteral("velmora-hosted-before-resize")));

    // Narrower and taller: the part below the old window must be covered and reached by drops.
    const QRect resized(HostGeometry.topLeft(), QSize(200, 500));
    QVERIFY(host.resize(resized.size()));
    QVERIFY(QTest::qWaitFor(
            [&] {
                return host.children() == QList {QRect({0, 0}, resized.size())};
            },
            SoonMilliseconds));
    const HostedShot after = waitForCleanShot(display, bare, {resized});
    QVERIFY2(after.clean(), describe(after, QStringLiteral("velmora-hosted-after-resize")));
    // Drops wrap at the new bottom edge, so in a few crossings they pass the old one.
    const QRect newPart(HostGeometry.left(), HostGeometry.bottom() + 1, resized.width(),
                        resized.bottom() - HostGeometry.bottom());
    HostedShot shot;
    const bool reachedNewPart = QTest::qWaitFor(
            [&] {
                shot = shoot(display, bare, {resized});
                return !shot.clean() || takeDropCensus(shot.screen.copy(newPart)).drops > 0;
            },
            SoonMilliseconds);
    QVERIFY2(shot.clean(), describe(shot, QStringLiteral("velmora-hosted-resized")));
    QVERIFY2(reachedNewPart,
             describe(shot, QStringLiteral("velmora-hosted-resized"), !reachedNewPart));

    QVERIFY(run.signal(SIGTERM));
    QVERIFY(endsWithStatusZero(run));
}

void tst_X11Hosted::endsWhenTheHostWindowGoes()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    const QImage bare = display.screenshot();
    Xdotool user(display.name());
    QVERIFY2(placePointer(user, UserPointer), qPrintable(user.lastError()));
    TestWindow host(display.name(), HostGeometry, HostBackground);
    QVERIFY(host.isReady());
    VelmoraRun run(display);
    QVERIFY(startHosted(run, host.hexId()));
    const HostedShot shot = waitForCleanShot(display, bare, {HostGeometry});
    QVERIFY2(shot.clean(), describe(shot, QStringLiteral("velmora-hosted")));

    QVERIFY(host.destroy());
    QVERIFY(endsWithStatusZero(run));
    QCOMPARE(user.pointer(), UserPointer);
    QCOMPARE(display.screenshot(), bare);
}

void tst_X11Hosted::runsOnTwoWindowsSideBySide()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    const QImage bare = display.screenshot();
    const QList<QRect> geometries {{40, 40, 300, 250}, {420, 300, 340, 260}};
    TestWindow left(display.name(), geometries[0], HostBackground);
    TestWindow right(display.name(), geometries[1], HostBackground);
    QVERIFY(left.isReady() && right.isReady());
    // One runtime directory, so that only the window ids tell the two apart.
    VelmoraRun first(display);
    VelmoraRun second(display, first.runtimeDirectory());
    QVERIFY(startHosted(first, left.hexId()));
    QVERIFY(startHosted(second, right.hexId()));

    const HostedShot shot = waitForCleanShot(display, bare, geometries);
    QVERIFY2(shot.clean(), describe(shot, QStringLiteral("velmora-hosted-two")));
    QVERIFY2(first.keepsRunningFor(QuietMilliseconds), "the first saver ended");
    QVERIFY2(second.keepsRunningFor(0), "the second saver ended");
    const HostedShot both = shoot(display, bare, geometries);
    QVERIFY2(both.clean(), describe(both, QStringLiteral("velmora-hosted-two")));

    QVERIFY(first.signal(SIGTERM));
    QVERIFY(second.signal(SIGTERM));
    QVERIFY(endsWithStatusZero(first));
    QVERIFY(endsWithStatusZero(second));
}

void tst_X11Hosted::secondSaverOnTheSameWindowEndsAtOnce()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    const QImage bare = display.screenshot();
    TestWindow host(display.name(), HostGeometry, HostBackground);
    QVERIFY(host.isReady());
    VelmoraRun first(display);
    QVERIFY(startHosted(first, host.hexId()));
    const HostedShot shot = waitForCleanShot(display, bare, {HostGeometry});
    QVERIFY2(shot.clean(), describe(shot, QStringLiteral("velmora-hosted")));
    const auto adopted = host.children();
    QVERIFY(adopted && adopted->size() == 1);

    // The same window, written the other way.
    VelmoraRun second(display, first.runtimeDirectory());
    QVERIFY(startHosted(second, host.decimalId()));
    QVERIFY(endsWithStatusZero(second));
    QCOMPARE(host.children(), adopted);
    QVERIFY2(first.keepsRunningFor(QuietMilliseconds), "the first ended with the second");
    const HostedShot later = shoot(display, bare, {HostGeometry});
    QVERIFY2(later.clean(), describe(later, QStringLiteral("velmora-hosted-after-second")));

    QVERIFY(first.signal(SIGTERM));
    QVERIFY(endsWithStatusZero(first));
}

void tst_X11Hosted::refusesABadWindowId_data()
{
    QTest::addColumn<QString>("windowId");
    QTest::addColumn<bool>("inputOnly");
    QTest::addColumn<QByteArray>("reason");
    // Client 9's ids, far beyond any window of the few clients here.
    QTest::newRow("names no window")
            << QStringLiteral("0x1234567") << false << QByteArray("names no window");
    QTest::newRow("no number") << QStringLiteral("abc") << false
                               << QByteArray("is not a window id");
    QTest::newRow("zero") << QStringLiteral("0") << false << QByteArray("is not a window id");
    // Cut to 32 bits it would name the window: %1 is a live window's id.
    QTest::newRow("a live window's id plus 2^32")
            << QStringLiteral("0x1%1") << false << QByteArray("is not a window id");
    // A window that takes input but shows nothing, mapped where a daemon's would be.
    QTest::newRow("an InputOnly window")
            << QStringLiteral("0x%1") << true << QByteArray("is no window to draw in");
}

void tst_X11Hosted::refusesABadWindowId()
{
    QFETCH(QString, windowId);
    QFETCH(bool, inputOnly);
    QFETCH(QByteArray, reason);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    QVERIFY2(placePointer(user, UserPointer), qPrintable(user.lastError()));
    std::optional<TestWindow> live;
    OtherClient other(display.name());
    QVERIFY(other.isReady());
    if (inputOnly) {
        const std::optional<xcb_window_t> window = other.createInputOnlyWindow(HostGeometry);
        QVERIFY(window);
        windowId = windowId.arg(*window, 0, 16);
    } else if (windowId.contains(u"%1")) {
        live.emplace(display.name(), HostGeometry, HostBackground);
        QVERIFY(live->isReady());
        windowId = windowId.arg(live->id(), 8, 16, QLatin1Char('0'));
    }
    MapWatch watch(display.name());
    QVERIFY(watch.isReady());
    VelmoraRun run(display);
    QVERIFY(startHosted(run, windowId));

    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 3);
    const QByteArray message = run.errorOutput();
    QVERIFY2(message.contains("XSCREENSAVER_WINDOW " + reason)
                     && message.contains(windowId.toLatin1()),
             message);
    const auto mapped = watch.mappedWindows();
    QVERIFY(mapped);
    QCOMPARE(*mapped, QList<xcb_window_t> {});
    QCOMPARE(user.pointer(), UserPointer);
    // No instance lock left behind either.
    QCOMPARE(QDir(run.runtimeDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList {});
}

void tst_X11Hosted::runsUnderXScreenSaver()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    QVERIFY2(placePointer(user, UserPointer), qPrintable(user.lastError()));
    XScreenSaverDaemon daemon(display);
    if (!daemon.isReady())
        QSKIP(qPrintable(daemon.errorString()));
    QVERIFY(daemon.writeSettings(FourDrops));
    // A failing test shows the daemon's log.
    QVERIFY(daemon.start(SoonMilliseconds));

    QVERIFY(daemon.command(QStringLiteral("-activate")));
    const std::optional<pid_t> saver = daemon.waitForSaver(SoonMilliseconds);
    QVERIFY(saver);
    QVERIFY(QTest::qWaitFor([&] { return takeDropCensus(display.screenshot()).drops > 0; },
                            SoonMilliseconds));
    const DropSurvey survey = surveyDrops(display);
    const bool honest = survey.mostDrops == 4 && survey.foreignPixels == 0;
    QString shot;
    if (!honest || qEnvironmentVariableIsSet("VELMORA_X11_SCREENSHOTS"))
        shot = keepScreenshot(survey.busiestShot, QStringLiteral("velmora-xscreensaver"));
    const QString details = survey.describe() + QStringLiteral("; busiest shot: ") + shot;
    QVERIFY2(survey.everyShotTaken(), qPrintable(details));
    QVERIFY2(survey.mostDrops == 4, qPrintable(details));
    QVERIFY2(survey.foreignPixels == 0, qPrintable(details));
    QCOMPARE(user.pointer(), UserPointer);

    QVERIFY(daemon.command(QStringLiteral("-deactivate")));
    const std::optional<int> status = daemon.waitForSaverExit(*saver, SoonMilliseconds);
    const qint64 ended = daemon.clock();
    QVERIFY(status);
    QVERIFY2(WIFEXITED(*status) && WEXITSTATUS(*status) == 0,
             qPrintable(QStringLiteral("wait status %1").arg(*status)));
    // Timed from the daemon's kill, not from -deactivate: on a first run the daemon itself can
    // take seconds to get there, and that is none of ours.
    const std::optional<qint64> killed
            = daemon.loggedAt(QStringLiteral("killing pid %1").arg(*saver));
    QVERIFY2(killed, "the daemon logged no kill of the saver");
    QVERIFY2(ended - *killed <= StopMilliseconds,
             qPrintable(QStringLiteral("gone %1 ms after the daemon's kill").arg(ended - *killed)));
    QCOMPARE(user.pointer(), UserPointer);
}

QTEST_GUILESS_MAIN(tst_X11Hosted)
#include "tst_x11_hosted.moc"
