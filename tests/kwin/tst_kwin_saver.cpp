#include "deadlines.h"
#include "drop_census.h"
#include "kwin_session.h"
#include "saver_cases.h"
#include "velmora_run.h"
#include "wayland_steps.h"
#include "wayland_user.h"

#include <QMap>
#include <QTest>

namespace {

// Virtual-0 at scale 1 and Virtual-1 right of it at 2, so half the size in the layout.
const QPoint OnTheFirst(500, 380);
const QPoint OnTheSecond(1024 + 300, 200);

// How many drops of each height the output shows, in its own pixels, over screenshots of it,
// leaving out those an edge cuts and the edges themselves. Pixels of other colours than the drop
// picture's count into `foreign`.
QMap<int, int> dropHeights(const KWinSession &kwin, const QString &output, int *foreign)
{
    constexpr int Shots = 15;
    QMap<int, int> heights;
    for (int shot = 0; shot < Shots; ++shot) {
        // Off the edges, where a drop is cut: at a fractional scale the cut falls inside a
        // picture's pixel, which KWin then blends.
        constexpr int Margin = 48;
        const QImage whole = kwin.outputScreenshot(output);
        const QImage picture = whole.copy(whole.rect().adjusted(Margin, Margin, -Margin, -Margin));
        const DropCensus census = takeDropCensus(picture);
        *foreign += census.foreignPixels;
        const QRect inside = picture.rect().adjusted(1, 1, -1, -1);
        for (const QRect &box : census.boxes) {
            if (inside.contains(box))
                ++heights[box.height()];
        }
    }
    return heights;
}

int mostCommon(const QMap<int, int> &heights)
{
    return heights.isEmpty() ? 0 : std::max_element(heights.begin(), heights.end()).key();
}

QList<QRect> placesOf(const QList<Desktop::Output> &outputs)
{
    QList<QRect> places;
    for (const Desktop::Output &output : outputs)
        places << output.place;
    return places;
}

} // namespace

class tst_KWinSaver : public QObject
{
    Q_OBJECT

private slots:
    void coversEveryOutputWithTheDrops_data();
    void coversEveryOutputWithTheDrops();
    void dropsKeepTheirSizeAtEveryScale_data();
    void dropsKeepTheirSizeAtEveryScale();
    void clickEnds_data();
    void clickEnds();
    void thirdMoveEnds_data();
    void thirdMoveEnds();
    void hidesTheCursor();
    void keysReachNoWindowAndComeBack();
    void compositorGoneEndsWithStatusOne();
    void screenLockEndsIt();
    void setupDialogSaves();
    void invalidSwitchShowsTheBox();
    void windowOpenedLaterGetsNoKey_data();
    void windowOpenedLaterGetsNoKey();
};

void tst_KWinSaver::coversEveryOutputWithTheDrops_data()
{
    QTest::addColumn<CoverCase>("row");
    // KWin shows black where no window is.
    QTest::newRow("no settings file") << CoverCase(OnTheFirst).blackBefore();
    // Fewer, since some may stand where the smaller output leaves the layout's corner unshown.
    QTest::newRow("the file's 4") << CoverCase(OnTheFirst, "[Velmora]\r\n4\r\n", 4).blackBefore();
}

void tst_KWinSaver::coversEveryOutputWithTheDrops()
{
    QFETCH(CoverCase, row);
    KWinSession kwin;
    QVERIFY2(kwin.isReady(), qPrintable(kwin.errorString()));
    QCOMPARE(placesOf(kwin.outputs()), (QList<QRect> {{0, 0, 1024, 768}, {1024, 0, 512, 384}}));
    WaylandUser user(kwin);
    VERIFY_CASE(::coversEveryOutputWithTheDrops(kwin, user, row));
}

void tst_KWinSaver::dropsKeepTheirSizeAtEveryScale_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("2") << 2.0;
    QTest::newRow("1.25") << 1.25;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("1.75") << 1.75;
}

// Drawn at the second output's own scale, whole or fractional, the drops keep their physical
// size beside those of the first output at 1, in the picture's own greys.
void tst_KWinSaver::dropsKeepTheirSizeAtEveryScale()
{
    QFETCH(double, scale);
    KWinSession::Options options;
    // Whole logical pixels at every scale of the table: KWin blends the pixels of an output whose
    // logical size has a fraction.
    options.outputSize = {1260, 840};
    options.secondScale = scale;
    KWinSession kwin(options);
    QVERIFY2(kwin.isReady(), qPrintable(kwin.errorString()));
    WaylandUser user(kwin);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    QVERIFY2(user.moveTo(OnTheFirst), qPrintable(user.lastError()));
    VelmoraRun run(kwin);
    QVERIFY(run.writeSettings("[Velmora]\r\n15\r\n"));
    QVERIFY(startSaver(kwin, run));
    int foreign = 0;
    const QMap<int, int> once = dropHeights(kwin, QStringLiteral("Virtual-0"), &foreign);
    const int scaled = mostCommon(dropHeights(kwin, QStringLiteral("Virtual-1"), &foreign));
    QVERIFY2(!once.isEmpty() && scaled > 0, "no drops");
    // The table has drops of a few heights, and a shot of the smaller output shows few drops:
    // its most common one is one of the common heights at scale 1, times the scale.
    int total = 0;
    for (const int count : once)
        total += count;
    const bool kept = std::any_of(once.keyValueBegin(), once.keyValueEnd(), [&](const auto &h) {
        return h.second * 10 >= total && qAbs(scaled - scale * h.first) <= 1.5;
    });
    QStringList seen;
    for (auto h = once.keyValueBegin(); h != once.keyValueEnd(); ++h)
        seen << QStringLiteral("%1 (%2 times)").arg(h->first).arg(h->second);
    QVERIFY2(kept,
             qPrintable(QStringLiteral("%1 pixels high at %2; at scale 1: %3")
                                .arg(scaled)
                                .arg(scale)
                                .arg(seen.join(QStringLiteral(", ")))));
    QCOMPARE(foreign, 0);
    QVERIFY(clickToEnd(kwin, user, run, OnTheFirst));
}

void tst_KWinSaver::clickEnds_data()
{
    QTest::addColumn<ClickCase>("row");
    QTest::newRow("on the first output") << ClickCase(OnTheFirst);
    QTest::newRow("on the second output") << ClickCase(OnTheSecond);
    QTest::newRow("a wheel step, on the first output") << ClickCase::wheelSteps(OnTheFirst, {0, 1});
}

void tst_KWinSaver::clickEnds()
{
    QFETCH(ClickCase, row);
    KWinSession kwin;
    WaylandUser user(kwin);
    VERIFY_CASE(::clickEnds(kwin, user, row));
}

// KWin grants the saver's pointer lock, so the pointer is where it was once the saver has ended.
void tst_KWinSaver::thirdMoveEnds_data()
{
    QTest::addColumn<ThirdMoveCase>("row");
    QTest::newRow("on the first output") << ThirdMoveCase {OnTheFirst, true};
    QTest::newRow("on the second output") << ThirdMoveCase {OnTheSecond, true};
}

void tst_KWinSaver::thirdMoveEnds()
{
    QFETCH(ThirdMoveCase, row);
    KWinSession kwin;
    WaylandUser user(kwin);
    VERIFY_CASE(::thirdMoveEnds(kwin, user, row));
}

void tst_KWinSaver::hidesTheCursor()
{
    KWinSession kwin;
    WaylandUser user(kwin);
    VERIFY_CASE(::hidesTheCursor(kwin, user, {OnTheFirst, true}));
}

void tst_KWinSaver::keysReachNoWindowAndComeBack()
{
    KWinSession kwin;
    WaylandUser user(kwin);
    VERIFY_CASE(::keysReachNoWindow(
            kwin, user,
            {OnTheSecond,
             {QStringLiteral("Escape"), QStringLiteral("Return"), QStringLiteral("space"),
              QStringLiteral("a"), QStringLiteral("alt+F4"), QStringLiteral("ctrl+q")}}));
}

void tst_KWinSaver::compositorGoneEndsWithStatusOne()
{
    KWinSession kwin;
    VERIFY_CASE(::compositorGoneEndsWithStatusOne(kwin));
}

// KWin gives a window that opens later the keyboard, beneath the saver; it gives the keyboard
// back when asked, so the saver goes on, above the window.
void tst_KWinSaver::windowOpenedLaterGetsNoKey_data()
{
    using Answer = LaterWindowCase::Answer;
    QTest::addColumn<LaterWindowCase>("row");
    QTest::newRow("pointer on the first output")
            << LaterWindowCase {OnTheFirst, Answer::StaysBeneath};
    QTest::newRow("pointer on the second output")
            << LaterWindowCase {OnTheSecond, Answer::StaysBeneath};
}

void tst_KWinSaver::windowOpenedLaterGetsNoKey()
{
    QFETCH(LaterWindowCase, row);
    KWinSession kwin;
    WaylandUser user(kwin);
    VERIFY_CASE(::windowOpenedLater(kwin, user, row));
}

// KWin's lock screen takes the keyboard and hides the saver, which would go on unseen until the
// user unlocks and then still stand between them and their desktop.
void tst_KWinSaver::screenLockEndsIt()
{
    KWinSession::Options options;
    options.screenLocker = true;
    KWinSession kwin(options);
    QVERIFY2(kwin.isReady(), qPrintable(kwin.errorString()));
    WaylandUser user(kwin);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    VelmoraRun run(kwin);
    QVERIFY(startSaver(kwin, run));
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    QVERIFY(kwin.callSessionBus(QStringLiteral("org.freedesktop.ScreenSaver"),
                                QStringLiteral("/ScreenSaver"),
                                QStringLiteral("org.freedesktop.ScreenSaver.Lock")));
    QVERIFY2(run.waitForExit(SoonMilliseconds), "still running under the lock");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
}

// KWin places the dialog, as the program cannot choose where a Wayland window goes.
void tst_KWinSaver::setupDialogSaves()
{
    KWinSession kwin;
    WaylandUser user(kwin);
    VERIFY_CASE(::setupDialogSaves(kwin, user));
}

void tst_KWinSaver::invalidSwitchShowsTheBox()
{
    KWinSession kwin;
    WaylandUser user(kwin);
    VERIFY_CASE(::invalidSwitchShowsTheBox(kwin, user));
}

QTEST_GUILESS_MAIN(tst_KWinSaver)
#include "tst_kwin_saver.moc"
