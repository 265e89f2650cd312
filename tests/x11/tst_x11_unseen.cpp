/*
 * Checks that the saver stops its ticks while another window hides it whole, and keeps them going
 * while even a strip of it shows. One test runs over four rows, the saver full screen or drawing
 * in a host window, and the cover whole or one pixel short. Each pass goes through the same steps:
 * ticks seen running, cover put up, ticks judged, cover destroyed, ticks seen again, clean exit.
 */
#include "deadlines.h"
#include "saver_steps.h"
#include "test_window.h"
#include "tick_record.h"
#include "velmora_run.h"
#include "verify_on_failure.h"
#include "virtual_display.h"
#include "xdotool.h"

#include <QTest>

#include <csignal>
#include <memory>

namespace {

const QSize Screen(800, 600);
const QRect HostGeometry(100, 100, 400, 300);
const QRgb HostBackground = qRgb(40, 90, 160);
const QRgb CoverBackground = qRgb(200, 120, 40);

} // namespace

class tst_X11Unseen : public QObject
{
    Q_OBJECT

private slots:
    void coveredSaverRests_data();
    void coveredSaverRests();
};

void tst_X11Unseen::coveredSaverRests_data()
{
    QTest::addColumn<bool>("hosted");
    QTest::addColumn<bool>("whole");
    QTest::newRow("full screen, covered whole") << false << true;
    QTest::newRow("full screen, covered but its last row and column") << false << false;
    QTest::newRow("in a daemon's window, covered whole") << true << true;
    QTest::newRow("in a daemon's window, covered but its last row and column") << true << false;
}

void tst_X11Unseen::coveredSaverRests()
{
    QFETCH(bool, hosted);
    QFETCH(bool, whole);
    VirtualDisplay display(Screen);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    TickRecord ticks(display, run);
    QVERIFY(ticks.isReady());
    std::unique_ptr<TestWindow> host;
    if (hosted) {
        host = std::make_unique<TestWindow>(display.name(), HostGeometry, HostBackground);
        QVERIFY(host->isReady());
        // The saver gets its host from the environment, so the window must exist and the variable
        // be set before the start.
        run.setEnvironmentVariable(QStringLiteral("XSCREENSAVER_WINDOW"), host->hexId());
        QVERIFY(run.start({QStringLiteral("/S")}));
    } else {
        QVERIFY(startSaver(display, user, run, {400, 300}));
    }
    // Without ticks seen here, a saver that had not begun to draw would pass for one at rest under
    // the cover.
    VERIFY_ON_FAILURE(ticksGoOn(ticks), run.errorOutput().constData());

    // A window of another program over the saver, with no compositing manager: the X server
    // tells whether it hides the saver whole. A saver of its own goes back above a window that
    // opens over it, unless the window keeps itself on top, as a locker does.
    const QRect saver = hosted ? HostGeometry : QRect(QPoint(0, 0), Screen);
    // Moving the right and bottom edges in by one turns 800x600 into 799x599, and the host's
    // 400x300 into 399x299, so one row and one column stay in sight.
    const QRect cover = whole ? saver : saver.adjusted(0, 0, -1, -1);
    TestWindow over(display.name(), cover, CoverBackground);
    QVERIFY(over.isReady());
    if (!hosted) {
        const std::optional<quint32> window = saverWindow(user, run);
        QVERIFY(window);
        // The saver's own return to the top comes first; only then does the cover claim the top
        // for good.
        QVERIFY(QTest::qWaitFor([&] { return showsOnTop(display, *window); }, SoonMilliseconds));
        QVERIFY(over.keepOnTop(QuietMilliseconds));
    }
    if (whole)
        QVERIFY2(ticksRest(ticks), "the ticks go on under a window that hides the saver");
    else
        QVERIFY2(ticksGoOn(ticks), "the ticks stop while a strip of the saver shows");

    // Count and time bracket the uncovering: the count is read before the cover goes, so that a
    // tick that follows at once still counts as new.
    const std::uint64_t before = ticks.count();
    QVERIFY(over.destroy());
    const std::int64_t uncovered = TickRecord::now();
    // Under the partial cover the ticks did not stop, so there is no return to measure and the
    // mismatch stays empty.
    const QString mismatch = whole ? comeBackMismatch(ticks, before, uncovered) : QString();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(ticksGoOn(ticks));

    if (hosted)
        QVERIFY(run.signal(SIGTERM) && run.waitForExit(SoonMilliseconds));
    else
        QVERIFY(clicksToEnd(user, run) > 0);
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.errorOutput(), QByteArray());
}

QTEST_GUILESS_MAIN(tst_X11Unseen)
#include "tst_x11_unseen.moc"
