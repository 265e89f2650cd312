#include "deadlines.h"
#include "drop_census.h"
#include "gnome_user.h"
#include "headless_gnome.h"
#include "recorder_window.h"
#include "velmora_run.h"
#include "wayland_steps.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <optional>

namespace {

// The shell places its virtual monitors left to right, from the top.
const QList<QSize> Monitors {{1024, 768}, {800, 600}};
const QRect First(0, 0, 1024, 768);
const QRect Second(1024, 0, 800, 600);
const QList<QRect> Both {First, Second};

// A window that opens while the saver runs: the saver is to have ended within this once it shows,
// or to be still over it.
constexpr int EndBoundMilliseconds = 1000;

// A compositor gone must end the saver at once; this bound only keeps a hang from passing.
constexpr int GoneBoundMilliseconds = 5000;
// Moves that are to count singly are spaced, as a hand makes them.
constexpr int MoveSpacingMilliseconds = 150;

const QStringList KeyA {QStringLiteral("key 30 pressed"), QStringLiteral("key 30 released")};

int whitePixelsAround(const QImage &shot, QPoint at)
{
    int white = 0;
    const QRect around = QRect(at - QPoint(32, 32), QSize(64, 64)).intersected(shot.rect());
    for (int y = around.top(); y <= around.bottom(); ++y) {
        for (int x = around.left(); x <= around.right(); ++x)
            white += (shot.pixel(x, y) & 0xffffff) == 0xffffff;
    }
    return white;
}

} // namespace

class tst_GnomeSaver : public QObject
{
    Q_OBJECT

private slots:
    void coversBothMonitorsWithTheDrops_data();
    void coversBothMonitorsWithTheDrops();
    void hidesTheCursor();
    void clickEnds_data();
    void clickEnds();
    void thirdMoveEnds();
    void keysReachNoWindow();
    void shellKeysEndIt_data();
    void shellKeysEndIt();
    void closeEndsItOnceTheKeysAreUp_data();
    void closeEndsItOnceTheKeysAreUp();
    void windowOpenedLaterEndsItWithoutAKeyboard();
    void windowOpenedLaterNeverShowsOverIt_data();
    void windowOpenedLaterNeverShowsOverIt();
    void endsWhenTheUserComesBackThroughTheShield_data();
    void endsWhenTheUserComesBackThroughTheShield();
    void pointerStaysWhereItWasOnTheFocusedMonitor();
    void shellGoneEndsWithStatusOne();
};

void tst_GnomeSaver::coversBothMonitorsWithTheDrops_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("drops");
    QTest::newRow("no settings file") << QByteArray() << 10;
    QTest::newRow("the file's 15") << QByteArray("[Velmora]\r\n15\r\n") << 15;
}

void tst_GnomeSaver::coversBothMonitorsWithTheDrops()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, drops);
    HeadlessGnome gnome(Monitors);
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    QCOMPARE(gnome.layout(), First | Second);
    GnomeUser user(gnome);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    RecorderWindow window(gnome);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    // The top bar, the wallpaper and the teal window, so that any part left uncovered shows.
    const QImage bare = gnome.screenshot();
    for (const QRect &monitor : Both)
        QVERIFY(takeDropCensus(bare.copy(monitor)).foreignPixels > 0);
    QVERIFY2(user.moveTo(First.center()), qPrintable(user.lastError()));

    VelmoraRun run(gnome);
    if (!settings.isEmpty())
        QVERIFY(run.writeSettings(settings));
    QVERIFY2(startSaver(gnome, run), qPrintable(QString::fromLocal8Bit(run.errorOutput())));
    const QString mismatch
            = dropMismatch(surveySaver(gnome, user, run, drops, First.center()), drops, Both);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(clickToEnd(gnome, user, run, First.center()));
    QCOMPARE(run.exitCode(), 0);
}

void tst_GnomeSaver::hidesTheCursor()
{
    HeadlessGnome gnome(Monitors);
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    GnomeUser user(gnome);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    const QPoint at = First.center();
    QVERIFY2(user.moveTo(at), qPrintable(user.lastError()));
    // The default cursor is black with a white inside, which no drop has.
    QVERIFY(whitePixelsAround(gnome.screenshotWithCursor(), at) > 0);

    VelmoraRun run(gnome);
    QVERIFY(startSaver(gnome, run));
    const DropCensus still = takeDropCensus(gnome.screenshotWithCursor());
    QCOMPARE(still.foreignPixels, 0);
    QVERIFY2(user.moveBy({20, 10}), qPrintable(user.lastError()));
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    const DropCensus moved = takeDropCensus(gnome.screenshotWithCursor());
    QVERIFY2(moved.foreignPixels == 0,
             qPrintable(QStringLiteral("%1 pixels of the cursor, the first at (%2, %3)")
                                .arg(moved.foreignPixels)
                                .arg(moved.firstForeignPixel.x())
                                .arg(moved.firstForeignPixel.y())));
    // Where the move took the pointer, or where a lock kept it.
    QVERIFY(clickToEnd(gnome, user, run, user.pointer()));
}

void tst_GnomeSaver::clickEnds_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("button");
    QTest::newRow("left, on the first monitor, over the window")
            << First.center() << int(DesktopUser::LeftButton);
    QTest::newRow("right, on the second monitor")
            << Second.center() << int(DesktopUser::RightButton);
}

void tst_GnomeSaver::clickEnds()
{
    QFETCH(QPoint, at);
    QFETCH(int, button);
    HeadlessGnome gnome(Monitors);
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    GnomeUser user(gnome);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    RecorderWindow window(gnome);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    QVERIFY2(user.moveTo(at), qPrintable(user.lastError()));

    VelmoraRun run(gnome);
    QVERIFY(startSaver(gnome, run));
    QVERIFY(pauseClearOf(gnome, run, {at}));
    QVERIFY2(user.click(button), qPrintable(user.lastError()));
    QVERIFY(run.signal(SIGCONT));
    QVERIFY2(run.waitForExit(SoonMilliseconds), "a click did not end it");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(window.waitForInput(QuietMilliseconds), QStringList());
}

void tst_GnomeSaver::thirdMoveEnds()
{
    HeadlessGnome gnome(Monitors);
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    GnomeUser user(gnome);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    QVERIFY2(user.moveTo(First.center()), qPrintable(user.lastError()));
    VelmoraRun run(gnome);
    QVERIFY(startSaver(gnome, run));
    // A move onto a drop is ignored, and drops pass over every place; so each move goes where
    // the stopped saver's drops cannot be by the time it reads it. Where the shell locks the
    // pointer, it stays where it was, which the choice of a move allows for.
    const QList<QPoint> distances {{-12, 8},  {12, 8},  {-12, -8},  {12, -8},
                                   {-60, 40}, {60, 40}, {-60, -40}, {60, -40},
                                   {-200, 0}, {200, 0}, {0, 150},   {0, -150}};
    // A drop over the pointer where it stands, locked, would make any move one that is ignored:
    // the test waits for the drops to pass on, which a saver given little time does slowly.
    for (int move = 1; move <= 3; ++move) {
        auto distance = distances.end();
        QElapsedTimer looking;
        looking.start();
        while (distance == distances.end() && !looking.hasExpired(SoonMilliseconds)) {
            QTest::qWait(MoveSpacingMilliseconds);
            QVERIFY(run.pause(SoonMilliseconds));
            const QImage shot = settledScreenshot(gnome, SoonMilliseconds);
            QVERIFY(!shot.isNull());
            const QPoint pointer = user.pointer();
            distance = std::find_if(distances.begin(), distances.end(), [&](QPoint d) {
                return First.contains(pointer + d) && clearOfDrops(shot, pointer + d)
                        && clearOfDrops(shot, pointer);
            });
            if (distance == distances.end())
                QVERIFY(run.signal(SIGCONT));
        }
        QVERIFY2(distance != distances.end(), "no move clear of the drops");
        QVERIFY2(user.moveBy(*distance), qPrintable(user.lastError()));
        QVERIFY(run.signal(SIGCONT));
        if (move < 3)
            QVERIFY2(run.keepsRunningFor(QuietMilliseconds),
                     qPrintable(QStringLiteral("ended after move %1").arg(move)));
    }
    QVERIFY2(run.waitForExit(SoonMilliseconds), "still running after the third move");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
}

void tst_GnomeSaver::keysReachNoWindow()
{
    HeadlessGnome gnome(Monitors);
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    GnomeUser user(gnome);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    RecorderWindow window(gnome);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    QVERIFY2(user.moveTo(First.center()), qPrintable(user.lastError()));
    QVERIFY2(user.pressKeys({QStringLiteral("a")}), qPrintable(user.lastError()));
    QCOMPARE(window.waitForInput(SoonMilliseconds, 2), KeyA);

    VelmoraRun run(gnome);
    QVERIFY(startSaver(gnome, run));
    QVERIFY2(user.pressKeys({QStringLiteral("Escape"), QStringLiteral("Return"),
                             QStringLiteral("space"), QStringLiteral("a"), QStringLiteral("q"),
                             QStringLiteral("ctrl+c"), QStringLiteral("ctrl+q")}),
             qPrintable(user.lastError()));
    QVERIFY2(run.keepsRunningFor(QuietMilliseconds), "a key ended the saver");
    QCOMPARE(window.waitForInput(QuietMilliseconds), QStringList());
    QVERIFY(waitForCover(gnome, 0));

    QVERIFY(clickToEnd(gnome, user, run, First.center()));
    QCOMPARE(run.exitCode(), 0);
    // The keyboard is the window's again.
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    QVERIFY2(user.pressKeys({QStringLiteral("a")}), qPrintable(user.lastError()));
    QCOMPARE(window.waitForInput(SoonMilliseconds, 2), KeyA);
}

void tst_GnomeSaver::shellKeysEndIt_data()
{
    QTest::addColumn<QString>("chord");
    // The overview, which the shell opens over every window, and the window switcher.
    QTest::newRow("super") << QStringLiteral("super");
    QTest::newRow("alt+Tab") << QStringLiteral("alt+Tab");
}

void tst_GnomeSaver::shellKeysEndIt()
{
    QFETCH(QString, chord);
    HeadlessGnome gnome(Monitors);
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    GnomeUser user(gnome);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    RecorderWindow window(gnome);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    QVERIFY2(user.moveTo(First.center()), qPrintable(user.lastError()));
    VelmoraRun run(gnome);
    QVERIFY(startSaver(gnome, run));

    QVERIFY2(user.pressKeys({chord}), qPrintable(user.lastError()));
    QVERIFY2(run.waitForExit(EndBoundMilliseconds), "the keys up, the saver runs on");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    // The window switcher may switch to the window as it comes, with the keys still down: their
    // releases then follow the focus to it, over the saver, where the user sees them come.
    QStringList arrived;
    const QStringList beneath = window.waitForInputWithoutFocus(QuietMilliseconds, &arrived);
    QVERIFY2(beneath.isEmpty(),
             qPrintable(QStringLiteral("beneath the saver: %1; in all: %2")
                                .arg(beneath.join(u", "), arrived.join(u", "))));
}

void tst_GnomeSaver::closeEndsItOnceTheKeysAreUp_data()
{
    QTest::addColumn<bool>("altFromBefore");
    QTest::newRow("alt+F4") << false;
    // The saver's window had the keyboard with Alt down already.
    QTest::newRow("alt held as the saver came, then F4") << true;
}

// Alt+F4 asks the saver's window to close, and the saver ends once the keys are up: not while
// they are down, when their releases would go to the window beneath.
void tst_GnomeSaver::closeEndsItOnceTheKeysAreUp()
{
    QFETCH(bool, altFromBefore);
    HeadlessGnome gnome(Monitors);
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    GnomeUser user(gnome);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    RecorderWindow window(gnome);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    QVERIFY2(user.moveTo(First.center()), qPrintable(user.lastError()));
    const QString alt = QStringLiteral("alt");
    if (altFromBefore)
        QVERIFY2(user.holdKeys(alt), qPrintable(user.lastError()));
    VelmoraRun run(gnome);
    QVERIFY(startSaver(gnome, run));
    window.waitForInput(0);

    const QString key = altFromBefore ? QStringLiteral("F4") : QStringLiteral("alt+F4");
    QVERIFY2(user.holdKeys(key), qPrintable(user.lastError()));
    QVERIFY2(run.keepsRunningFor(QuietMilliseconds), "ended with the keys down");
    QVERIFY2(user.releaseKeys(key), qPrintable(user.lastError()));
    if (altFromBefore) {
        QVERIFY2(run.keepsRunningFor(QuietMilliseconds), "ended with Alt down");
        QVERIFY2(user.releaseKeys(alt), qPrintable(user.lastError()));
    }
    QVERIFY2(run.waitForExit(EndBoundMilliseconds), "the keys up, the saver runs on");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    const QStringList arrived = window.waitForInput(QuietMilliseconds);
    QVERIFY2(arrived.isEmpty(), qPrintable(arrived.join(u", ")));
}

// With no keyboard on the seat, only the activation tells that a window opened later has come
// over the saver.
void tst_GnomeSaver::windowOpenedLaterEndsItWithoutAKeyboard()
{
    HeadlessGnome gnome(Monitors);
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    VelmoraRun run(gnome);
    QVERIFY(startSaver(gnome, run));
    RecorderWindow window(gnome);
    QVERIFY(window.waitForShown(SoonMilliseconds));
    QVERIFY2(run.waitForExit(EndBoundMilliseconds),
             "the window came over the saver, which runs on");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
}

void tst_GnomeSaver::windowOpenedLaterNeverShowsOverIt_data()
{
    QTest::addColumn<bool>("notification");
    QTest::newRow("a window") << false;
    QTest::newRow("a notification") << true;
}

void tst_GnomeSaver::windowOpenedLaterNeverShowsOverIt()
{
    QFETCH(bool, notification);
    HeadlessGnome gnome(Monitors);
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    GnomeUser user(gnome);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    QVERIFY2(user.moveTo(First.center()), qPrintable(user.lastError()));
    VelmoraRun run(gnome);
    QVERIFY(startSaver(gnome, run));

    std::optional<RecorderWindow> window;
    if (notification) {
        QVERIFY2(gnome.evaluate(QStringLiteral("Main.notify('A message', 'while the saver runs')")),
                 qPrintable(gnome.errorString()));
    } else {
        window.emplace(gnome);
        // It takes the keyboard where the shell lets it, or it shows without it.
        window->waitForFocus(QuietMilliseconds * 3);
    }
    if (run.waitForExit(EndBoundMilliseconds)) {
        QVERIFY(run.exitedNormally());
        QCOMPARE(run.exitCode(), 0);
    } else {
        QVERIFY2(waitForCover(gnome, 0), "the saver runs on half covered");
        QVERIFY2(user.pressKeys({QStringLiteral("a")}), qPrintable(user.lastError()));
        if (window)
            QCOMPARE(window->waitForInput(QuietMilliseconds), QStringList());
        QVERIFY(clickToEnd(gnome, user, run, First.center()));
    }
}

void tst_GnomeSaver::endsWhenTheUserComesBackThroughTheShield_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    // What the session does when it has been idle, and what a lock does.
    QTest::newRow("blanked") << QStringLiteral("SetActive") << QVariantList {true};
    QTest::newRow("locked") << QStringLiteral("Lock") << QVariantList {};
}

void tst_GnomeSaver::endsWhenTheUserComesBackThroughTheShield()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    HeadlessGnome gnome(Monitors, HeadlessGnome::Shield::With);
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    GnomeUser user(gnome);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    QVERIFY2(user.moveTo(First.center()), qPrintable(user.lastError()));
    VelmoraRun run(gnome);
    QVERIFY(startSaver(gnome, run));

    QVERIFY2(gnome.screenSaver(method, arguments), qPrintable(gnome.errorString()));
    QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto active = gnome.screenSaver(QStringLiteral("GetActive"));
                         return active && active->value(0).toBool();
                     },
                     SoonMilliseconds),
             "the shield did not come");
    QElapsedTimer shielded;
    shielded.start();
    // The shell takes the keyboard for its shield, which ends the saver as soon as it comes; a
    // saver left under it would end only on the fourth move of a user who came back.
    if (run.waitForExit(EndBoundMilliseconds))
        qInfo("ended %lld ms after the shield came", shielded.elapsed());
    // The user comes back: one move, which the shield takes.
    QVERIFY2(user.moveBy({30, 20}), qPrintable(user.lastError()));
    QVERIFY2(run.waitForExit(EndBoundMilliseconds), "the user came back, and it runs on");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
}

void tst_GnomeSaver::pointerStaysWhereItWasOnTheFocusedMonitor()
{
    // The shell locks the pointer only over the window it gave the keyboard, the saver's on the
    // monitor it covered last; on the other one the pointer follows the moves.
    const QPoint at = Second.center();
    HeadlessGnome gnome(Monitors);
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    GnomeUser user(gnome);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    QVERIFY2(user.moveTo(at), qPrintable(user.lastError()));
    VelmoraRun run(gnome);
    QVERIFY(startSaver(gnome, run));
    QVERIFY2(user.moveBy({-40, 30}), qPrintable(user.lastError()));
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    // Within the pixel by which the shell may round a locked pointer's place.
    const auto near = [&](QPoint pointer) { return (pointer - at).manhattanLength() <= 1; };
    QVERIFY2(near(user.pointer()), "the pointer followed the moves");
    QVERIFY(clickToEnd(gnome, user, run, user.pointer()));
    QVERIFY2(near(user.pointer()), "the pointer was not put back");
}

void tst_GnomeSaver::shellGoneEndsWithStatusOne()
{
    HeadlessGnome gnome(Monitors);
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    VelmoraRun run(gnome);
    QVERIFY(startSaver(gnome, run));

    QElapsedTimer sinceKill;
    sinceKill.start();
    gnome.kill();
    QVERIFY2(run.waitForExit(GoneBoundMilliseconds), "still running with the shell gone");
    qInfo("ended %lld ms after the shell was killed", sinceKill.elapsed());
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 1);
    const QByteArray error = run.errorOutput();
    QVERIFY2(error.endsWith('\n') && error.count('\n') == 1 && error.size() > 1, error.constData());
}

QTEST_GUILESS_MAIN(tst_GnomeSaver)
#include "tst_gnome_saver.moc"
