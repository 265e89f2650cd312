#include "child_process.h"
#include "deadlines.h"
#include "drop_census.h"
#include "headless_sway.h"
#include "hiding_proxy.h"
#include "recorder_window.h"
#include "saver_cases.h"
#include "velmora_run.h"
#include "verify_on_failure.h"
#include "wayland_steps.h"
#include "wayland_user.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QTest>

#include <algorithm>

namespace {

// Of different sizes, one above the other, so that only the outputs' logical places in the
// layout put the drops where they belong: wlroots reports 0, 0 for both in wl_output. Sizes that
// the pixman renderer cannot stretch one pixel to exactly, which left an edge of the background
// showing when the black was stretched from a lone pixel.
const QList<QRect> TwoOutputs {{0, 0, 1000, 700}, {0, 700, 1000, 560}};
const QPoint OnTheFirst(500, 350);
const QPoint OnTheSecond(300, 1000);

// A desktop's bar, as the tests' own client (helpers/velmora_panel) plays it: along the top of an
// output, on the layer below the saver's, keeping room for itself.
class Panel
{
public:
    explicit Panel(const HeadlessSway &sway)
    {
        m_client.setProcessEnvironment(sway.clientEnvironment());
        m_client.setChildProcessModifier(dieWithTestProcess);
        m_client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_client.start(QStringLiteral(VELMORA_PANEL), {});
    }
    ~Panel()
    {
        m_client.kill();
        m_client.waitForFinished();
    }
    bool waitForShown(int milliseconds)
    {
        const QDeadlineTimer deadline(milliseconds);
        while (!m_client.canReadLine()
               && m_client.waitForReadyRead(int(deadline.remainingTime()))) { }
        return m_client.canReadLine() && m_client.readLine().trimmed() == "shown";
    }

private:
    QProcess m_client;
};

// Whether any of the boxes holds a 2 x 2 block of pixels, at even places of the output, that is
// not of one colour: then the drops were drawn at the output's own pixels, not at its logical
// ones and doubled.
bool finerThanLogicalPixels(const QImage &shot, const QList<QRect> &boxes)
{
    for (const QRect &box : boxes) {
        for (int y = box.top() & ~1; y + 1 <= box.bottom(); y += 2) {
            for (int x = box.left() & ~1; x + 1 <= box.right(); x += 2) {
                const QRgb corner = shot.pixel(x, y);
                if (shot.pixel(x + 1, y) != corner || shot.pixel(x, y + 1) != corner
                    || shot.pixel(x + 1, y + 1) != corner)
                    return true;
            }
        }
    }
    return false;
}

// How the drops of a saver of three, the fewest it shows, come out on an output of 800 x 600
// logical pixels at the scale, over screenshots: the height that most have, in the output's own
// pixels, and whether any is drawn finer than the output's logical pixels. Height 0 when the
// saver did not show three drops in their greys. Two of the three are of one height, and no two
// of one speed: none comes to cover another for good, and the height of two stays the most
// common whichever drop an edge cuts in a shot. Of ten, four share a height, two of them a speed
// too: where those two had come to cover each other, another height was as common.
struct DropShapes
{
    int commonHeight = 0;
    bool finerThanLogical = false;
};

DropShapes dropShapes(int scale, QString *mismatch)
{
    constexpr int Shots = 10;
    constexpr int Drops = 3;
    HeadlessSway sway({{0, 0, 800 * scale, 600 * scale}});
    WaylandUser user(sway);
    VelmoraRun run(sway);
    const QPoint pointer(400, 300);
    if (!sway.isReady() || !user.isReady() || !sway.setScale(QStringLiteral("HEADLESS-1"), scale)
        || !user.moveTo(pointer) || !run.writeSettings("[Velmora]\r\n3\r\n")
        || !startSaver(sway, run)) {
        *mismatch = QStringLiteral("no saver at scale %1").arg(scale);
        return {};
    }
    *mismatch = dropMismatch(surveySaver(sway, user, run, Drops, pointer), Drops, {});
    if (!mismatch->isEmpty())
        return {};
    QMap<int, int> drops;
    DropShapes shapes;
    for (int shot = 0; shot < Shots; ++shot) {
        const QImage picture = sway.screenshot();
        const QList<QRect> boxes = takeDropCensus(picture).boxes;
        for (const QRect &box : boxes)
            ++drops[box.height()];
        shapes.finerThanLogical = shapes.finerThanLogical || finerThanLogicalPixels(picture, boxes);
    }
    shapes.commonHeight = std::max_element(drops.begin(), drops.end()).key();
    return shapes;
}

} // namespace

class tst_WaylandSaver : public QObject
{
    Q_OBJECT

private slots:
    void coversEveryOutputWithTheDrops_data();
    void coversEveryOutputWithTheDrops();
    void coversAnOutputDescribedLate();
    void coversAFullscreenWindow();
    void coversAPanel();
    void dropsKeepTheirSizeOnAScaledOutput();
    void paintedDropsLeaveNothingBehind();
    void hidesTheCursor_data();
    void hidesTheCursor();
    void clickEnds_data();
    void clickEnds();
    void thirdMoveEnds();
    void letsThePointerGoBeforeItEnds();
    void keysReachNoWindow();
};

void tst_WaylandSaver::coversEveryOutputWithTheDrops_data()
{
    QTest::addColumn<CoverCase>("row");
    QTest::newRow("no settings file") << CoverCase(OnTheFirst);
    QTest::newRow("the file's 4") << CoverCase(OnTheFirst, "[Velmora]\r\n4\r\n", 4);
    QTest::newRow("the file's 15") << CoverCase(OnTheFirst, "[Velmora]\r\n15\r\n", 15);
}

void tst_WaylandSaver::coversEveryOutputWithTheDrops()
{
    QFETCH(CoverCase, row);
    HeadlessSway sway(TwoOutputs);
    WaylandUser user(sway);
    VERIFY_CASE(::coversEveryOutputWithTheDrops(sway, user, row));
}

// Through a go-between, long after the first output's surface is up, well within the saver's
// wait for it.
void tst_WaylandSaver::coversAnOutputDescribedLate()
{
    constexpr int LateMilliseconds = 1000;
    HeadlessSway sway(TwoOutputs);
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    RecorderWindow window(sway);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    QVERIFY2(user.moveTo(OnTheFirst), qPrintable(user.lastError()));
    HidingProxy proxy(sway, QStringList(), LateMilliseconds);
    QVERIFY2(proxy.isReady(), qPrintable(proxy.errorString()));
    VelmoraRun run(sway);
    run.setEnvironmentVariable(QStringLiteral("WAYLAND_DISPLAY"), proxy.socketName());
    QVERIFY(run.start({QStringLiteral("/S")}));
    // Drops on one output while the other is still to be covered were scattered over a layout
    // that lacks it.
    bool dropsTooSoon = false;
    QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage shot = sway.screenshot();
                if (shot.size() != sway.pictureSize())
                    return false;
                const DropCensus first = takeDropCensus(shot.copy(TwoOutputs[0]));
                const DropCensus second = takeDropCensus(shot.copy(TwoOutputs[1]));
                const auto dropsAlone = [](const DropCensus &on, const DropCensus &other) {
                    return on.foreignPixels == 0 && on.drops > 0 && other.foreignPixels > 0;
                };
                dropsTooSoon
                        = dropsTooSoon || dropsAlone(first, second) || dropsAlone(second, first);
                return first.foreignPixels == 0 && second.foreignPixels == 0;
            },
            SoonMilliseconds));
    QVERIFY2(!dropsTooSoon, "drops fell before every output was covered");
    const QString mismatch
            = dropMismatch(surveySaver(sway, user, run, 10, OnTheFirst), 10, TwoOutputs);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(clickToEnd(sway, user, run, OnTheFirst));
    QCOMPARE(run.exitCode(), 0);
}

void tst_WaylandSaver::coversAFullscreenWindow()
{
    HeadlessSway sway(TwoOutputs);
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    RecorderWindow window(sway);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    QVERIFY2(user.moveTo(OnTheFirst), qPrintable(user.lastError()));
    // The window with the focus: sway shows a full-screen window above every layer but the
    // topmost.
    QVERIFY(sway.message({QStringLiteral("fullscreen"), QStringLiteral("enable")}));
    QVERIFY(QTest::qWaitFor(
            [&] {
                const auto tree = sway.message({QStringLiteral("-t"), QStringLiteral("get_tree")});
                return tree && tree->contains("\"fullscreen_mode\": 1");
            },
            SoonMilliseconds));

    VelmoraRun run(sway);
    QVERIFY2(startSaver(sway, run), "the full-screen window stays in sight");
    QVERIFY(clickToEnd(sway, user, run, OnTheFirst));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(window.waitForInput(QuietMilliseconds), QStringList());
}

void tst_WaylandSaver::coversAPanel()
{
    HeadlessSway sway(TwoOutputs);
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    Panel panel(sway);
    QVERIFY(panel.waitForShown(SoonMilliseconds));
    QVERIFY2(user.moveTo(OnTheFirst), qPrintable(user.lastError()));
    VelmoraRun run(sway);
    // Whatever room a panel keeps for itself is the saver's too.
    QVERIFY2(startSaver(sway, run), "the panel stays in sight");
    QVERIFY(clickToEnd(sway, user, run, OnTheFirst));
    QCOMPARE(run.exitCode(), 0);
}

void tst_WaylandSaver::dropsKeepTheirSizeOnAScaledOutput()
{
    QString mismatch;
    const DropShapes once = dropShapes(1, &mismatch);
    QVERIFY2(once.commonHeight > 0, qPrintable(mismatch));
    // Twice the pixels on an output of scale 2, drawn from the drop picture's own greys, and
    // from the picture itself rather than from a drop of half the size doubled.
    const DropShapes twice = dropShapes(2, &mismatch);
    QVERIFY2(twice.commonHeight > 0, qPrintable(mismatch));
    QVERIFY2(qAbs(twice.commonHeight - 2 * once.commonHeight) <= 1,
             qPrintable(QStringLiteral("%1 pixels high at scale 1, %2 at scale 2")
                                .arg(once.commonHeight)
                                .arg(twice.commonHeight)));
    QVERIFY2(twice.finerThanLogical, "the drops at scale 2 are those of scale 1 doubled");
}

void tst_WaylandSaver::paintedDropsLeaveNothingBehind()
{
    // Without subsurfaces the drops are painted into each output's buffer, and each frame paints
    // black where they were: at scale 2 any part of that left out stays grey.
    HeadlessSway sway({{0, 0, 1600, 1200}});
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    QVERIFY(sway.setScale(QStringLiteral("HEADLESS-1"), 2));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    const QPoint pointer(400, 300);
    QVERIFY2(user.moveTo(pointer), qPrintable(user.lastError()));
    HidingProxy proxy(sway, {QStringLiteral("wl_subcompositor")});
    QVERIFY2(proxy.isReady(), qPrintable(proxy.errorString()));
    VelmoraRun run(sway);
    run.setEnvironmentVariable(QStringLiteral("WAYLAND_DISPLAY"), proxy.socketName());
    VERIFY_ON_FAILURE(startSaver(sway, run), qPrintable(QString::fromLocal8Bit(run.errorOutput())));
    // Long enough for every drop to cross many of its own sizes.
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    const QString mismatch = dropMismatch(surveySaver(sway, user, run, 10, pointer, 2), 10, {});
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(clickToEnd(sway, user, run, pointer));
    QCOMPARE(run.exitCode(), 0);
}

void tst_WaylandSaver::hidesTheCursor_data()
{
    QTest::addColumn<HiddenCursorCase>("row");
    const QPoint at(400, 300);
    QTest::newRow("from the start") << HiddenCursorCase {at};
    QTest::newRow("after a move") << HiddenCursorCase {at, true};
}

void tst_WaylandSaver::hidesTheCursor()
{
    QFETCH(HiddenCursorCase, row);
    HeadlessSway sway;
    WaylandUser user(sway);
    VERIFY_CASE(::hidesTheCursor(sway, user, row));
}

void tst_WaylandSaver::clickEnds_data()
{
    using User = DesktopUser;
    QTest::addColumn<ClickCase>("row");
    // The first case is where the X11 saver under XWayland let the click through to the window.
    QTest::newRow("left, before any move, over the window") << ClickCase(OnTheFirst);
    QTest::newRow("right, before any move, on the second output")
            << ClickCase(OnTheSecond, User::RightButton);
    QTest::newRow("middle, after a move") << ClickCase(OnTheFirst, User::MiddleButton).afterAMove();
    // Gone at the press, the saver would leave the release to the window beneath.
    QTest::newRow("left, held down a while") << ClickCase(OnTheFirst).heldDown();
    QTest::newRow("a wheel step down, before any move, over the window")
            << ClickCase::wheelSteps(OnTheFirst, {0, 1});
    QTest::newRow("a wheel step up, on the second output")
            << ClickCase::wheelSteps(OnTheSecond, {0, -1});
    QTest::newRow("a wheel step left, after a move")
            << ClickCase::wheelSteps(OnTheFirst, {-1, 0}).afterAMove();
    // Several events in one frame, which must end it once and not trip over what follows.
    QTest::newRow("three wheel steps on both axes at once")
            << ClickCase::wheelSteps(OnTheFirst, {3, 3});
}

void tst_WaylandSaver::clickEnds()
{
    QFETCH(ClickCase, row);
    HeadlessSway sway(TwoOutputs);
    WaylandUser user(sway);
    VERIFY_CASE(::clickEnds(sway, user, row));
}

// sway lets the pointer follow the moves.
void tst_WaylandSaver::thirdMoveEnds()
{
    HeadlessSway sway(TwoOutputs);
    WaylandUser user(sway);
    VERIFY_CASE(::thirdMoveEnds(sway, user, {OnTheFirst, false}));
}

void tst_WaylandSaver::letsThePointerGoBeforeItEnds()
{
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    const QPoint pointer(400, 300);
    QVERIFY2(user.moveTo(pointer), qPrintable(user.lastError()));
    // Where a compositor grants the lock, it takes the request to let go, and the place to leave
    // the pointer at, only if they reach it before the connection closes.
    HidingProxy proxy(sway, {});
    QVERIFY2(proxy.isReady(), qPrintable(proxy.errorString()));
    VelmoraRun run(sway);
    run.setEnvironmentVariable(QStringLiteral("WAYLAND_DISPLAY"), proxy.socketName());
    QVERIFY(startSaver(sway, run));
    QVERIFY2(proxy.waitForLock(SoonMilliseconds), "the saver asked for no pointer lock");
    QVERIFY(clickToEnd(sway, user, run, pointer));
    QCOMPARE(run.exitCode(), 0);
    QVERIFY2(proxy.waitForUnlock(SoonMilliseconds), "the lock's release never reached sway");
}

void tst_WaylandSaver::keysReachNoWindow()
{
    HeadlessSway sway(TwoOutputs);
    WaylandUser user(sway);
    VERIFY_CASE(
            ::keysReachNoWindow(sway, user,
                                {OnTheFirst,
                                 {QStringLiteral("Escape"), QStringLiteral("Return"),
                                  QStringLiteral("space"), QStringLiteral("a"), QStringLiteral("q"),
                                  QStringLiteral("alt+F4"), QStringLiteral("ctrl+c"),
                                  QStringLiteral("ctrl+q"), QStringLiteral("super+Return")}}));
}

QTEST_GUILESS_MAIN(tst_WaylandSaver)
#include "tst_wayland_saver.moc"
