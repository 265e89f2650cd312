#include "drop_census.h"
#include "i3_session.h"
#include "kept_screenshot.h"
#include "saver_steps.h"
#include "test_window.h"
#include "velmora_run.h"
#include "virtual_display.h"
#include "window_manager.h"
#include "xdotool.h"
#include "xfwm4_session.h"

#include <QTest>

#include <memory>

namespace {

// Drawn over most of the screen, in a colour that no drop has.
const QRect LaterWindow(200, 150, 400, 300);
const QPoint UserPointer(500, 200);

enum class Session {
    None,
    // Started before the saver.
    Openbox,
    // Xfce's, its compositor on; started before the saver.
    Xfwm4,
    // Started after it, with its bar and its first-run wizard, as the session comes up on a fresh
    // account while the saver shows.
    I3AfterTheSaver,
};

// Empty when the screen shows the saver's black and drops alone, shot after shot.
QString notBlackWithDrops(const VirtualDisplay &display)
{
    const DropSurvey survey = surveyDrops(display, 10);
    if (survey.everyShotTaken() && survey.foreignPixels == 0 && survey.mostDrops > 0)
        return {};
    return survey.describe() + QStringLiteral("; shot: ")
            + keepScreenshot(survey.foreignPixels ? survey.foreignShot : survey.busiestShot,
                             QStringLiteral("velmora-over-later-window"));
}

} // namespace

// Windows that open while the saver shows: a notification, a tooltip or a menu (override-redirect,
// which no window manager stacks) and an ordinary window, with and without a window manager.
class tst_X11LaterWindows : public QObject
{
    Q_OBJECT

private slots:
    void staysBeneathTheSaver_data();
    void staysBeneathTheSaver();
    void givesWayToAWindowThatKeepsOnTop();
};

void tst_X11LaterWindows::staysBeneathTheSaver_data()
{
    QTest::addColumn<Session>("session");
    QTest::addColumn<TestWindow::Kind>("kind");
    // Opened before the saver, so beneath it, and raised by its program once the saver shows.
    QTest::addColumn<bool>("raised");
    const auto popup = TestWindow::Kind::Popup;
    const auto window = TestWindow::Kind::TopLevel;
    QTest::newRow("a popup, no window manager") << Session::None << popup << false;
    QTest::newRow("a window, no window manager") << Session::None << window << false;
    QTest::newRow("a window raised, no window manager") << Session::None << window << true;
    QTest::newRow("a popup, openbox") << Session::Openbox << popup << false;
    QTest::newRow("a window, openbox") << Session::Openbox << window << false;
    QTest::newRow("a popup, xfwm4") << Session::Xfwm4 << popup << false;
    QTest::newRow("a window, xfwm4") << Session::Xfwm4 << window << false;
    QTest::newRow("a popup, i3 started after the saver")
            << Session::I3AfterTheSaver << popup << false;
}

void tst_X11LaterWindows::staysBeneathTheSaver()
{
    QFETCH(Session, session);
    QFETCH(TestWindow::Kind, kind);
    QFETCH(bool, raised);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    std::unique_ptr<WindowManager> openbox;
    if (session == Session::Openbox) {
        openbox = std::make_unique<WindowManager>(display);
        QVERIFY2(openbox->isReady(), qPrintable(openbox->errorString()));
    }
    std::unique_ptr<Xfwm4Session> xfwm4;
    if (session == Session::Xfwm4) {
        xfwm4 = std::make_unique<Xfwm4Session>(display);
        QVERIFY2(xfwm4->isReady(), qPrintable(xfwm4->errorString()));
    }
    std::unique_ptr<TestWindow> later;
    if (raised) {
        later = std::make_unique<TestWindow>(display.name(), LaterWindow, qRgb(255, 255, 255),
                                             kind);
        QVERIFY(later->isReady());
    }
    Xdotool user(display.name());
    VelmoraRun run(display);
    QVERIFY2(startSaver(display, user, run, UserPointer), qPrintable(user.lastError()));
    const std::optional<quint32> saver = saverWindow(user, run);
    QVERIFY(saver);
    std::unique_ptr<I3Session> i3;
    if (session == Session::I3AfterTheSaver) {
        i3 = std::make_unique<I3Session>(display);
        QVERIFY2(i3->isReady(), qPrintable(i3->errorString()));
    }

    if (raised) {
        QVERIFY(showsOnTop(display, *saver));
        QVERIFY(later->raise());
    } else {
        later = std::make_unique<TestWindow>(display.name(), LaterWindow, qRgb(255, 255, 255),
                                             kind);
        QVERIFY(later->isReady());
    }
    QVERIFY(QTest::qWaitFor([&] { return later->isShown(); }, SoonMilliseconds));
    // The saver answers by going back on top; until then the window shows.
    QVERIFY2(QTest::qWaitFor([&] { return showsOnTop(display, *saver); }, SoonMilliseconds),
             "the saver stayed beneath the window");
    // And it stays there, black with the drops.
    const QString shows = notBlackWithDrops(display);
    QVERIFY2(shows.isEmpty(), qPrintable(shows));
    QVERIFY(later->isShown());
    QCOMPARE(user.pointer(), display.bottomLeft());

    QVERIFY2(clicksToEnd(user, run) > 0, qPrintable(user.lastError()));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), UserPointer);
}

void tst_X11LaterWindows::givesWayToAWindowThatKeepsOnTop()
{
    // A second saver or a locker that puts itself back on top each time: fighting it would
    // flicker and keep the server busy for good.
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    QVERIFY2(startSaver(display, user, run, UserPointer), qPrintable(user.lastError()));
    const std::optional<quint32> saver = saverWindow(user, run);
    QVERIFY(saver);
    TestWindow rival(display.name(), LaterWindow, qRgb(255, 255, 255), TestWindow::Kind::Popup);
    QVERIFY(rival.isReady());
    QVERIFY2(QTest::qWaitFor([&] { return showsOnTop(display, *saver); }, SoonMilliseconds),
             "the saver stayed beneath the window");

    const std::optional<int> rounds = rival.keepOnTop(QuietMilliseconds);
    QVERIFY2(rounds, "the saver fights on");
    QVERIFY2(*rounds > 0 && *rounds < 10,
             qPrintable(QStringLiteral("%1 rounds before the saver gave way").arg(*rounds)));
    QCOMPARE(rival.keepOnTop(QuietMilliseconds), 0);
    QVERIFY(rival.isShown());

    QCOMPARE(user.pointer(), display.bottomLeft());
    QVERIFY2(clicksToEnd(user, run) > 0, qPrintable(user.lastError()));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), UserPointer);
}

QTEST_GUILESS_MAIN(tst_X11LaterWindows)
#include "tst_x11_later_windows.moc"
