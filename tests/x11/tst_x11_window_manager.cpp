/*
 * Runs the program under a window manager and checks what depends on one: that the saver covers a
 * full-screen window kept above others, that the dialog gets a fixed frame in the right place, and
 * that its keys work. The manager has to be ready before the program starts, so that it handles
 * the program's windows from the beginning.
 */
#include "drop_census.h"
#include "kept_screenshot.h"
#include "saver_steps.h"
#include "saver_survey.h"
#include "settings_file_text.h"
#include "setup_steps.h"
#include "test_window.h"
#include "velmora_run.h"
#include "virtual_display.h"
#include "window_manager.h"
#include "window_manager_requests.h"
#include "xdotool.h"

#include <QTest>

namespace {

const QColor FullScreenBlue(40, 90, 160);
const QPoint UserPointer(1000, 700);

// The Motif hints' flags (functions and decorations given), functions (move) and decorations
// (border and title).
const QList<quint32> FixedDialogHints {0x3, 0x4, 0xa};

bool coversTheScreen(const VirtualDisplay &display, const QColor &colour)
{
    const QImage shot = display.screenshot();
    const QRect screen(QPoint(0, 0), display.size());
    // Four corners and the centre stand for the whole screen, all read from one shot. QRect's
    // right and bottom are the last pixels inside, 1023 and 767 on a 1024x768 screen, so no point
    // falls outside the image.
    for (const QPoint at : {screen.topLeft(), screen.topRight(), screen.center(),
                            screen.bottomLeft(), screen.bottomRight()}) {
        if (shot.pixelColor(at) != colour)
            return false;
    }
    return true;
}

} // namespace

class tst_X11WindowManager : public QObject
{
    Q_OBJECT

private slots:
    void saverCoversAFullScreenWindowAbove();
    void dialogFrameIsFixedAndInPlace();
    void dialogKeysWork_data();
    void dialogKeysWork();
};

void tst_X11WindowManager::saverCoversAFullScreenWindowAbove()
{
    VirtualDisplay display({1024, 768});
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    WindowManager manager(display, WindowManager::Compositor::Picom);
    QVERIFY2(manager.isReady(), qPrintable(manager.errorString()));
    // A video player, say, that the user put full screen and on top.
    TestWindow player(display.name(), QRect(100, 100, 400, 300), FullScreenBlue.rgb());
    QVERIFY(player.isReady());
    QVERIFY2(manager.makeFullScreenAbove(player.id()), qPrintable(manager.errorString()));
    // The saver may start only once the player really fills the screen; earlier it would have just
    // a 400x300 window to cover.
    QVERIFY(QTest::qWaitFor([&] { return coversTheScreen(display, FullScreenBlue); },
                            SoonMilliseconds));

    Xdotool user(display.name());
    VelmoraRun run(display);
    const QPoint from(700, 500);
    QVERIFY2(startSaver(display, user, run, from), qPrintable(user.lastError()));
    // The compositor shows the saver a frame or so after it is mapped.
    QImage shot;
    QVERIFY2(QTest::qWaitFor(
                     [&] {
                         shot = display.screenshot();
                         return takeDropCensus(shot).foreignPixels == 0;
                     },
                     SoonMilliseconds),
             qPrintable(QStringLiteral("the saver never covered the screen; last shot: ")
                        + keepScreenshot(shot, QStringLiteral("velmora-under-full-screen"))));
    const DropSurvey survey = surveySaver(display, run, 10);
    QVERIFY2(survey.everyShotTaken(), qPrintable(survey.describe()));
    // The busiest shot must show exactly 10 drops, and a single foreign pixel in the survey is
    // enough to fail.
    const bool right = survey.mostDrops == 10 && survey.foreignPixels == 0;
    QString details = survey.describe();
    if (!right || qEnvironmentVariableIsSet("VELMORA_X11_SCREENSHOTS")) {
        // A shot with foreign pixels shows the fault best, so it is kept in preference to the
        // busiest one.
        details += QStringLiteral("; shot: ")
                + keepScreenshot(survey.foreignPixels ? survey.foreignShot : survey.busiestShot,
                                 QStringLiteral("velmora-over-full-screen"));
    }
    QVERIFY2(right, qPrintable(details));
    QCOMPARE(user.pointer(), display.bottomLeft());

    QVERIFY(clicksToEnd(user, run) > 0);
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    // While the saver ran the pointer stood in the bottom left corner; the end has to bring it
    // back to where the user left it.
    QCOMPARE(user.pointer(), from);
}

void tst_X11WindowManager::dialogFrameIsFixedAndInPlace()
{
    VirtualDisplay display(DialogScreen);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    WindowManager manager(display);
    QVERIFY2(manager.isReady(), qPrintable(manager.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    const auto window = startSetup(display, user, run, {QStringLiteral("/C")});
    QVERIFY2(window, qPrintable(user.lastError()));

    const auto hints = property32(display.connection(), *window, "_MOTIF_WM_HINTS");
    QVERIFY(hints);
    // Only the first three words count here. 0x3 is 1 + 2, both fields given; 0xa is 2 + 8, border
    // and title, without the 4 of resize handles.
    QCOMPARE(hints->mid(0, 3), FixedDialogHints);
    // The frame's outer corner stands where the dialog stands without one.
    const auto frame = frameGeometry(display.connection(), *window);
    const auto inside = windowGeometry(display.connection(), *window);
    QVERIFY(frame && inside);
    QCOMPARE(frame->topLeft(), DialogOutline.topLeft());
    QCOMPARE(inside->size(), DialogOutline.size());
    // A rectangle contains itself, so the inequality is needed to prove that there is a frame
    // around the dialog.
    QVERIFY2(frame->contains(*inside) && *frame != *inside, "the window manager drew no frame");
}

void tst_X11WindowManager::dialogKeysWork_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("saves");
    QTest::newRow("Alt+X saves") << "alt+x" << true;
    QTest::newRow("Alt+C cancels") << "alt+c" << false;
    QTest::newRow("the window manager's Alt+F4 cancels") << "alt+F4" << false;
}

void tst_X11WindowManager::dialogKeysWork()
{
    QFETCH(QString, key);
    QFETCH(bool, saves);
    VirtualDisplay display(DialogScreen);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    WindowManager manager(display);
    QVERIFY2(manager.isReady(), qPrintable(manager.errorString()));
    Xdotool user(display.name());
    QVERIFY2(placePointer(user, UserPointer), qPrintable(user.lastError()));
    VelmoraRun run(display);
    // Not the program's own layout, so that any rewrite shows.
    const QByteArray handWritten("[Velmora]\r\n 7 \r\nset by hand\r\n");
    QVERIFY(run.writeSettings(handWritten));
    const auto window = startSetup(display, user, run, {QStringLiteral("/C")});
    QVERIFY2(window, qPrintable(user.lastError()));

    // The window manager gives the new window the keyboard.
    QVERIFY(QTest::qWaitFor([&] { return user.focusedWindow() == *window; }, SoonMilliseconds));
    QTest::qWait(FocusSettleMilliseconds);
    // The picture of the count at 7, against which the change after Right is seen.
    const QImage seven = countBox(display, *window);
    QVERIFY2(!pressAndWatchCount(display, user, *window, QStringLiteral("Right"), seven).isNull(),
             "Right did not change the count");
    QVERIFY2(user.pressKeys({key}), qPrintable(user.lastError()));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), UserPointer);
    // Right has raised the count from 7 to 8. Saving must write 8 in the program's own layout;
    // cancelling must leave the handwritten bytes as they were, odd spaces included.
    QCOMPARE(fileContents(run.settingsFilePath()), saves ? SettingsFileText("8") : handWritten);
}

QTEST_GUILESS_MAIN(tst_X11WindowManager)
#include "tst_x11_window_manager.moc"
