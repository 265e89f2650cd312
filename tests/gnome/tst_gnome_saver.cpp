#include "deadlines.h"
#include "gnome_user.h"
#include "headless_gnome.h"
#include "recorder_window.h"
#include "saver_cases.h"
#include "velmora_run.h"
#include "wayland_steps.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// The shell places its virtual monitors left to right, from the top.
const QList<QSize> Monitors {{1024, 768}, {800, 600}};
const QRect First(0, 0, 1024, 768);
const QRect Second(1024, 0, 800, 600);

} // namespace

class tst_GnomeSaver : public QObject
{
    Q_OBJECT

private slots:
    void coversBothMonitorsWithTheDrops_data();
    void coversBothMonitorsWithTheDrops();
    void hidesTheCursor_data();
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
    QTest::addColumn<CoverCase>("row");
    // The top bar, the wallpaper and the window show before the saver.
    QTest::newRow("no settings file") << CoverCase(First.center());
    QTest::newRow("the file's 15") << CoverCase(First.center(), "[Velmora]\r\n15\r\n", 15);
}

void tst_GnomeSaver::coversBothMonitorsWithTheDrops()
{
    QFETCH(CoverCase, row);
    HeadlessGnome gnome(Monitors);
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    QCOMPARE(gnome.layout(), First | Second);
    GnomeUser user(gnome);
    VERIFY_CASE(::coversEveryOutputWithTheDrops(gnome, user, row));
}

void tst_GnomeSaver::hidesTheCursor_data()
{
    QTest::addColumn<HiddenCursorCase>("row");
    QTest::newRow("from the start") << HiddenCursorCase {First.center()};
    QTest::newRow("after a move") << HiddenCursorCase {First.center(), true};
}

void tst_GnomeSaver::hidesTheCursor()
{
    QFETCH(HiddenCursorCase, row);
    HeadlessGnome gnome(Monitors);
    GnomeUser user(gnome);
    VERIFY_CASE(::hidesTheCursor(gnome, user, row));
}

void tst_GnomeSaver::clickEnds_data()
{
    QTest::addColumn<ClickCase>("row");
    QTest::newRow("left, on the first monitor, over the window") << ClickCase(First.center());
    QTest::newRow("right, on the second monitor")
            << ClickCase(Second.center(), DesktopUser::RightButton);
    QTest::newRow("a wheel step down, on the first monitor")
            << ClickCase::wheelSteps(First.center(), {0, 1});
}

void tst_GnomeSaver::clickEnds()
{
    QFETCH(ClickCase, row);
    HeadlessGnome gnome(Monitors);
    GnomeUser user(gnome);
    VERIFY_CASE(::clickEnds(gnome, user, row));
}

// Where the shell locks the pointer, it stays where it was, which the choice of a move allows for.
void tst_GnomeSaver::thirdMoveEnds()
{
    HeadlessGnome gnome(Monitors);
    GnomeUser user(gnome);
    VERIFY_CASE(::thirdMoveEnds(gnome, user, {First.center(), false}));
}

void tst_GnomeSaver::keysReachNoWindow()
{
    HeadlessGnome gnome(Monitors);
    GnomeUser user(gnome);
    VERIFY_CASE(
            ::keysReachNoWindow(gnome, user,
                                {First.center(),
                                 {QStringLiteral("Escape"), QStringLiteral("Return"),
                                  QStringLiteral("space"), QStringLiteral("a"), QStringLiteral("q"),
                                  QStringLiteral("ctrl+c"), QStringLiteral("ctrl+q")}}));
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

// The shell shows a window that opens later above the saver and gives it the keyboard: the saver
// ends. A notification it shows beneath.
void tst_GnomeSaver::windowOpenedLaterNeverShowsOverIt_data()
{
    using Answer = LaterWindowCase::Answer;
    QTest::addColumn<bool>("notification");
    QTest::addColumn<LaterWindowCase>("row");
    QTest::newRow("a window") << false << LaterWindowCase {First.center(), Answer::EndsTheSaver};
    QTest::newRow("a notification")
            << true << LaterWindowCase {First.center(), Answer::StaysBeneath};
}

void tst_GnomeSaver::windowOpenedLaterNeverShowsOverIt()
{
    QFETCH(bool, notification);
    QFETCH(LaterWindowCase, row);
    HeadlessGnome gnome(Monitors);
    GnomeUser user(gnome);
    const auto notify = [&] {
        return gnome.evaluate(QStringLiteral("Main.notify('A message', 'while the saver runs')"))
                ? QString()
                : gnome.errorString();
    };
    VERIFY_CASE(::windowOpenedLater(gnome, user, row,
                                    notification ? std::function<QString()>(notify)
                                                 : std::function<QString()>()));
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
    VERIFY_CASE(::compositorGoneEndsWithStatusOne(gnome));
}

QTEST_GUILESS_MAIN(tst_GnomeSaver)
#include "tst_gnome_saver.moc"
