#include "drop_census.h"
#include "kept_screenshot.h"
#include "saver_steps.h"
#include "test_window.h"
#include "velmora_run.h"
#include "virtual_display.h"
#include "window_manager.h"
#include "window_manager_requests.h"
#include "xdotool.h"

#include <QTest>

#include <memory>

namespace {

// Drawn over most of the screen, in a colour that no drop has.
const QRect LaterWindow(200, 150, 400, 300);
const QPoint UserPointer(500, 200);

} // namespace

// Windows that open while the saver shows: a notification, a tooltip or a menu (override-redirect,
// which no window manager stacks) and an ordinary window, with and without a window manager.
class tst_X11LaterWindows : public QObject
{
    Q_OBJECT

private slots:
    void staysBeneathTheSaver_data();
    void staysBeneathTheSaver();
};

void tst_X11LaterWindows::staysBeneathTheSaver_data()
{
    QTest::addColumn<bool>("openbox");
    QTest::addColumn<TestWindow::Kind>("kind");
    QTest::newRow("a popup, no window manager") << false << TestWindow::Kind::Popup;
    QTest::newRow("a window, no window manager") << false << TestWindow::Kind::TopLevel;
    QTest::newRow("a popup, openbox") << true << TestWindow::Kind::Popup;
    QTest::newRow("a window, openbox") << true << TestWindow::Kind::TopLevel;
}

void tst_X11LaterWindows::staysBeneathTheSaver()
{
    QFETCH(bool, openbox);
    QFETCH(TestWindow::Kind, kind);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    std::unique_ptr<WindowManager> manager;
    if (openbox) {
        manager = std::make_unique<WindowManager>(display);
        QVERIFY2(manager->isReady(), qPrintable(manager->errorString()));
    }
    Xdotool user(display.name());
    VelmoraRun run(display);
    QVERIFY2(startSaver(display, user, run, UserPointer), qPrintable(user.lastError()));
    const std::optional<quint32> saver = saverWindow(user, run);
    QVERIFY(saver);

    TestWindow later(display.name(), LaterWindow, qRgb(255, 255, 255), kind);
    QVERIFY(later.isReady());
    QVERIFY(QTest::qWaitFor([&] { return later.isShown(); }, SoonMilliseconds));
    // The saver answers the mapping by going back on top; until then the window shows.
    QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto shown = shownTopLevels(display.connection(), display.root());
                         return shown && !shown->isEmpty() && shown->last() == *saver;
                     },
                     SoonMilliseconds),
             "the saver stayed beneath the window");
    // And it stays there, black with the drops.
    const DropSurvey survey = surveyDrops(display, 10);
    QVERIFY2(survey.everyShotTaken(), qPrintable(survey.describe()));
    QVERIFY2(survey.foreignPixels == 0 && survey.mostDrops > 0,
             qPrintable(survey.describe() + QStringLiteral("; shot: ")
                        + keepScreenshot(survey.foreignPixels ? survey.foreignShot
                                                              : survey.busiestShot,
                                         QStringLiteral("velmora-over-later-window"))));
    QVERIFY(later.isShown());
    QCOMPARE(user.pointer(), display.bottomLeft());

    QVERIFY2(clicksToEnd(user, run) > 0, qPrintable(user.lastError()));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), UserPointer);
}

QTEST_GUILESS_MAIN(tst_X11LaterWindows)
#include "tst_x11_later_windows.moc"
