#include "deadlines.h"
#include "drop_census.h"
#include "recorder_window.h"
#include "velmora_run.h"
#include "wayland_steps.h"
#include "weston_session.h"
#include "xdotool.h"

#include <QTest>

#include <csignal>

namespace {

// Time for weston to pass on an input event of its X11 backend, on a loaded machine.
constexpr int ForwardMilliseconds = 100;

const QStringList KeyA {QStringLiteral("key 30 pressed"), QStringLiteral("key 30 released")};

} // namespace

// weston has no layer shell: the saver shows as a full-screen window on each output.
class tst_WestonSaver : public QObject
{
    Q_OBJECT

private slots:
    void coversBothOutputsAndGivesTheKeyboardBack();
    void windowOpenedLaterEndsIt();
};

void tst_WestonSaver::coversBothOutputsAndGivesTheKeyboardBack()
{
    WestonSession weston;
    QVERIFY2(weston.isReady(), qPrintable(weston.errorString()));
    Xdotool user(weston.inputDisplay());
    RecorderWindow window(weston);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    const QList<QRect> outputs = weston.outputs();
    QVERIFY2(user.movePointer(outputs[1].center()), qPrintable(user.lastError()));
    // weston's blue background and the teal window, so that any part left uncovered shows.
    QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage bare = weston.screenshot();
                return std::all_of(outputs.begin(), outputs.end(), [&](const QRect &output) {
                    return takeDropCensus(bare.copy(output)).foreignPixels > 0;
                });
            },
            SoonMilliseconds));

    VelmoraRun run(weston);
    QVERIFY2(startSaver(weston, run), qPrintable(QString::fromLocal8Bit(run.errorOutput())));
    QVERIFY2(user.pressKeys({QStringLiteral("a")}), qPrintable(user.lastError()));
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    QCOMPARE(window.waitForInput(QuietMilliseconds), QStringList());
    QVERIFY(pauseClearOf(weston, run, {outputs[1].center()}));
    QVERIFY2(user.click(), qPrintable(user.lastError()));
    // xdotool returns once the X server has the click; weston passes it on a moment later, and
    // the saver is to find it waiting when it goes on.
    QTest::qWait(ForwardMilliseconds);
    QVERIFY(run.signal(SIGCONT));
    QVERIFY2(run.waitForExit(SoonMilliseconds), "a click did not end it");
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    QVERIFY2(user.pressKeys({QStringLiteral("a")}), qPrintable(user.lastError()));
    QCOMPARE(window.waitForInput(SoonMilliseconds, 2), KeyA);
}

// weston shows a window that opens later above the saver and gives it the keyboard: the saver
// ends, as a click would end it, so that no output is left half covered.
void tst_WestonSaver::windowOpenedLaterEndsIt()
{
    constexpr int SecondMilliseconds = 1000;
    WestonSession weston;
    QVERIFY2(weston.isReady(), qPrintable(weston.errorString()));
    Xdotool user(weston.inputDisplay());
    QVERIFY2(user.movePointer(weston.outputs()[0].center()), qPrintable(user.lastError()));
    VelmoraRun run(weston);
    QVERIFY(startSaver(weston, run));
    RecorderWindow later(weston);
    QVERIFY(later.waitForShown(SoonMilliseconds));
    QVERIFY2(run.waitForExit(SecondMilliseconds), "still running over the window");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_WestonSaver)
#include "tst_weston_saver.moc"
