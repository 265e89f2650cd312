#include "deadlines.h"
#include "dialog_measures.h"
#include "drop_census.h"
#include "kwin_session.h"
#include "recorder_window.h"
#include "settings_file_text.h"
#include "velmora_run.h"
#include "wayland_steps.h"
#include "wayland_user.h"

#include <QFile>
#include <QMap>
#include <QTest>

#include <csignal>

namespace {

// Virtual-0 at scale 1 and Virtual-1 right of it at 2, so half the size in the layout.
const QPoint OnTheFirst(500, 380);
const QPoint OnTheSecond(1024 + 300, 200);

// A compositor gone must end the saver at once; this bound only keeps a hang from passing.
constexpr int GoneBoundMilliseconds = 5000;
// Moves that are to count singly are spaced, as a hand makes them.
constexpr int MoveSpacingMilliseconds = 150;

const QStringList KeyA {QStringLiteral("key 30 pressed"), QStringLiteral("key 30 released")};

// Where the cursor shows: the box of the pixels in which a shot with it differs from one
// without; empty when none do.
QRect cursorBox(const KWinSession &kwin)
{
    const QImage with = kwin.screenshotWithCursor();
    const QImage without = kwin.screenshot();
    QRect box;
    if (with.isNull() || with.size() != without.size())
        return box;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// True once the cursor shows at the point: its tip, at the top left of its picture.
bool waitForCursorAt(const KWinSession &kwin, QPoint at)
{
    constexpr int Tolerance = 3;
    return QTest::qWaitFor(
            [&] {
                const QRect box = cursorBox(kwin);
                return !box.isEmpty() && (box.topLeft() - at).manhattanLength() <= Tolerance;
            },
            SoonMilliseconds);
}

QString describeCursor(const KWinSession &kwin)
{
    const QRect box = cursorBox(kwin);
    return box.isEmpty() ? QStringLiteral("no cursor")
                         : QStringLiteral("the cursor at (%1, %2)").arg(box.x()).arg(box.y());
}

// The three moves that end the saver, each where no drop can be by the time the saver reads it
// (a move onto a drop is ignored), on the output around `from`. Once KWin has granted the lock,
// the saver takes the pointer to stay at `from`, so no drop may be there either.
bool makeThreeMoves(KWinSession &kwin, WaylandUser &user, VelmoraRun &run, QPoint from,
                    QString *failure)
{
    const QList<QPoint> distances {{-12, 8},  {12, 8},  {-12, -8},  {12, -8},
                                   {-60, 40}, {60, 40}, {-60, -40}, {60, -40},
                                   {-200, 0}, {200, 0}, {0, 150},   {0, -150}};
    QRect output;
    for (const KWinSession::Output &each : kwin.outputs()) {
        if (each.place.contains(from))
            output = each.place;
    }
    QPoint pointer = from;
    for (int move = 1; move <= 3; ++move) {
        QTest::qWait(MoveSpacingMilliseconds);
        if (!pauseClearOf(kwin, run, {from})) {
            *failure = QStringLiteral("the saver did not stop clear of the pointer");
            return false;
        }
        const QImage shot = settledScreenshot(kwin, SoonMilliseconds);
        const auto distance = std::find_if(distances.begin(), distances.end(), [&](QPoint d) {
            return output.contains(pointer + d) && clearOfDrops(shot, pointer + d);
        });
        if (shot.isNull() || distance == distances.end()) {
            *failure = QStringLiteral("no move clear of the drops");
            return false;
        }
        if (!user.moveBy(*distance) || !run.signal(SIGCONT)) {
            *failure = user.lastError();
            return false;
        }
        pointer += *distance;
        if (move < 3 && !run.keepsRunningFor(QuietMilliseconds)) {
            *failure = QStringLiteral("ended after move %1").arg(move);
            return false;
        }
    }
    return true;
}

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

QList<QRect> placesOf(const QList<KWinSession::Output> &outputs)
{
    QList<QRect> places;
    for (const KWinSession::Output &output : outputs)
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
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("drops");
    QTest::newRow("no settings file") << QByteArray() << 10;
    // Fewer, since some may stand where the smaller output leaves the layout's corner unshown.
    QTest::newRow("the file's 4") << QByteArray("[Velmora]\r\n4\r\n") << 4;
}

void tst_KWinSaver::coversEveryOutputWithTheDrops()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, drops);
    KWinSession kwin;
    QVERIFY2(kwin.isReady(), qPrintable(kwin.errorString()));
    WaylandUser user(kwin);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    RecorderWindow window(kwin);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    const QList<QRect> outputs = placesOf(kwin.outputs());
    QCOMPARE(outputs, (QList<QRect> {{0, 0, 1024, 768}, {1024, 0, 512, 384}}));
    QVERIFY2(user.moveTo(OnTheFirst), qPrintable(user.lastError()));

    VelmoraRun run(kwin);
    if (!settings.isEmpty())
        QVERIFY(run.writeSettings(settings));
    QVERIFY2(startSaver(kwin, run), qPrintable(QString::fromLocal8Bit(run.errorOutput())));
    const QString mismatch = dropMismatch(surveySaver(kwin, user, run, drops, OnTheFirst), drops,
                                          drops >= 10 ? outputs : QList<QRect>());
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(clickToEnd(kwin, user, run, OnTheFirst));
    QCOMPARE(run.exitCode(), 0);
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
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("wheel");
    QTest::newRow("on the first output") << OnTheFirst << false;
    QTest::newRow("on the second output") << OnTheSecond << false;
    QTest::newRow("a wheel step, on the first output") << OnTheFirst << true;
}

void tst_KWinSaver::clickEnds()
{
    QFETCH(QPoint, at);
    QFETCH(bool, wheel);
    KWinSession kwin;
    QVERIFY2(kwin.isReady(), qPrintable(kwin.errorString()));
    WaylandUser user(kwin);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    RecorderWindow window(kwin);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    QVERIFY2(user.moveTo(at), qPrintable(user.lastError()));

    VelmoraRun run(kwin);
    QVERIFY(startSaver(kwin, run));
    QVERIFY(pauseClearOf(kwin, run, {at}));
    QVERIFY2(wheel ? user.turnWheel({0, 1}) : user.click(), qPrintable(user.lastError()));
    QVERIFY(run.signal(SIGCONT));
    QVERIFY2(run.waitForExit(SoonMilliseconds), "it did not end");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(window.waitForInput(QuietMilliseconds), QStringList());
}

void tst_KWinSaver::thirdMoveEnds_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::newRow("on the first output") << OnTheFirst;
    QTest::newRow("on the second output") << OnTheSecond;
}

// KWin grants the saver's pointer lock, so the pointer is where it was once the saver has ended.
void tst_KWinSaver::thirdMoveEnds()
{
    QFETCH(QPoint, at);
    KWinSession kwin;
    QVERIFY2(kwin.isReady(), qPrintable(kwin.errorString()));
    WaylandUser user(kwin);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    QVERIFY2(user.moveTo(at), qPrintable(user.lastError()));
    QVERIFY2(waitForCursorAt(kwin, at), qPrintable(describeCursor(kwin)));

    VelmoraRun run(kwin);
    QVERIFY(startSaver(kwin, run));
    QString failure;
    QVERIFY2(makeThreeMoves(kwin, user, run, at, &failure), qPrintable(failure));
    QVERIFY2(run.waitForExit(SoonMilliseconds), "still running after the third move");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QVERIFY2(waitForCursorAt(kwin, at), qPrintable(describeCursor(kwin)));
}

void tst_KWinSaver::hidesTheCursor()
{
    KWinSession kwin;
    QVERIFY2(kwin.isReady(), qPrintable(kwin.errorString()));
    WaylandUser user(kwin);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    QVERIFY2(user.moveTo(OnTheFirst), qPrintable(user.lastError()));
    QVERIFY2(waitForCursorAt(kwin, OnTheFirst), qPrintable(describeCursor(kwin)));

    VelmoraRun run(kwin);
    QVERIFY(startSaver(kwin, run));
    const QPoint distance(20, 10);
    QVERIFY2(user.moveBy(distance), qPrintable(user.lastError()));
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    QVERIFY(run.pause(SoonMilliseconds));
    const QImage shot = kwin.screenshotWithCursor();
    QVERIFY(run.signal(SIGCONT));
    const DropCensus census = takeDropCensus(shot);
    QVERIFY2(census.foreignPixels == 0,
             qPrintable(QStringLiteral("%1 pixels of the cursor, the first at (%2, %3)")
                                .arg(census.foreignPixels)
                                .arg(census.firstForeignPixel.x())
                                .arg(census.firstForeignPixel.y())));
    // The move came before KWin had granted the lock, or after, when the pointer stayed.
    QVERIFY(pauseClearOf(kwin, run, {OnTheFirst, OnTheFirst + distance}));
    QVERIFY2(user.click(), qPrintable(user.lastError()));
    QVERIFY(run.signal(SIGCONT));
    QVERIFY2(run.waitForExit(SoonMilliseconds), "it did not end");
}

void tst_KWinSaver::keysReachNoWindowAndComeBack()
{
    KWinSession kwin;
    QVERIFY2(kwin.isReady(), qPrintable(kwin.errorString()));
    WaylandUser user(kwin);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    RecorderWindow window(kwin);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    QVERIFY2(user.moveTo(OnTheSecond), qPrintable(user.lastError()));
    QVERIFY2(user.pressKeys({QStringLiteral("a")}), qPrintable(user.lastError()));
    QCOMPARE(window.waitForInput(SoonMilliseconds, 2), KeyA);

    VelmoraRun run(kwin);
    QVERIFY(startSaver(kwin, run));
    QVERIFY2(user.pressKeys({QStringLiteral("Escape"), QStringLiteral("Return"),
                             QStringLiteral("space"), QStringLiteral("a"), QStringLiteral("alt+F4"),
                             QStringLiteral("ctrl+q")}),
             qPrintable(user.lastError()));
    QVERIFY2(run.keepsRunningFor(QuietMilliseconds), "a key ended the saver");
    QCOMPARE(window.waitForInput(QuietMilliseconds), QStringList());
    QVERIFY(waitForCover(kwin, 0));

    QVERIFY(clickToEnd(kwin, user, run, OnTheSecond));
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    QVERIFY2(user.pressKeys({QStringLiteral("a")}), qPrintable(user.lastError()));
    QCOMPARE(window.waitForInput(SoonMilliseconds, 2), KeyA);
}

void tst_KWinSaver::compositorGoneEndsWithStatusOne()
{
    KWinSession kwin;
    QVERIFY2(kwin.isReady(), qPrintable(kwin.errorString()));
    VelmoraRun run(kwin);
    QVERIFY(startSaver(kwin, run));
    kwin.kill();
    QVERIFY2(run.waitForExit(GoneBoundMilliseconds), "still running with the compositor gone");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 1);
    const QByteArray error = run.errorOutput();
    QVERIFY2(error.endsWith('\n') && error.count('\n') == 1 && error.size() > 1, error.constData());
}

void tst_KWinSaver::windowOpenedLaterGetsNoKey_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::newRow("pointer on the first output") << OnTheFirst;
    QTest::newRow("pointer on the second output") << OnTheSecond;
}

// A chat message or a finished download while the saver runs: what the user types to wake the
// screen must not go to a window they cannot see, and no window may show over part of the saver.
// KWin gives such a window the keyboard, beneath the saver.
void tst_KWinSaver::windowOpenedLaterGetsNoKey()
{
    QFETCH(QPoint, at);
    constexpr int SecondMilliseconds = 1000;
    KWinSession kwin;
    QVERIFY2(kwin.isReady(), qPrintable(kwin.errorString()));
    WaylandUser user(kwin);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    RecorderWindow window(kwin);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    QVERIFY2(user.moveTo(at), qPrintable(user.lastError()));
    VelmoraRun run(kwin);
    QVERIFY(startSaver(kwin, run));

    RecorderWindow later(kwin);
    QVERIFY(later.waitForShown(SoonMilliseconds));
    QTest::qWait(SecondMilliseconds);
    QVERIFY2(user.pressKeys({QStringLiteral("a"), QStringLiteral("Return")}),
             qPrintable(user.lastError()));
    QCOMPARE(later.waitForInput(QuietMilliseconds), QStringList());
    QCOMPARE(window.waitForInput(0), QStringList());
    // KWin gives the keyboard back when asked, so the saver goes on, above the window.
    QVERIFY2(run.keepsRunningFor(0), "ended when the window came");
    QVERIFY2(waitForCover(kwin, 0), "the window shows over the saver");
    QVERIFY(clickToEnd(kwin, user, run, at));
    QCOMPARE(run.exitCode(), 0);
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
    QVERIFY2(kwin.isReady(), qPrintable(kwin.errorString()));
    WaylandUser user(kwin);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    VelmoraRun run(kwin);
    QVERIFY(run.start({QStringLiteral("/C")}));
    // Its count box is dark red, which nothing else on KWin's black shows.
    const bool shown = QTest::qWaitFor(
            [&] {
                const QImage shot = kwin.screenshot();
                for (int y = 0; y < shot.height(); ++y) {
                    for (int x = 0; x < shot.width(); ++x) {
                        if (shot.pixelColor(x, y) == DarkRed)
                            return true;
                    }
                }
                return false;
            },
            SoonMilliseconds);
    QVERIFY2(shown, run.errorOutput().constData());
    // The keyboard is the dialog's once KWin has given it; a loaded machine may take a while.
    QVERIFY2(user.pressKeys(
                     {QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("alt+x")}),
             qPrintable(user.lastError()));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QFile saved(run.settingsFilePath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), SettingsFileText("12"));
}

void tst_KWinSaver::invalidSwitchShowsTheBox()
{
    KWinSession kwin;
    QVERIFY2(kwin.isReady(), qPrintable(kwin.errorString()));
    WaylandUser user(kwin);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    VelmoraRun run(kwin);
    QVERIFY(run.start({QStringLiteral("/X")}));
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    // The box's one button has the focus once Qt has given it.
    const bool answered = QTest::qWaitFor(
            [&] { return user.pressKeys({QStringLiteral("space")}) && !run.keepsRunningFor(1000); },
            SoonMilliseconds);
    QVERIFY2(answered, qPrintable(user.lastError()));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 2);
}

QTEST_GUILESS_MAIN(tst_KWinSaver)
#include "tst_kwin_saver.moc"
