/*
 * Drives the saver's window and the program's start-up on a fake platform that records pointer
 * moves, messages, timer starts and sprite states. The window tests use Form1 directly through
 * ShownSaver, which only counts exit requests; the later ones run a whole Program, so that the
 * pointer is really put back and the end recorded. In both, expose() stands for the window's first
 * appearance and sets off activation. Ticks come from a running timer, so tests that need sprites
 * wait for commits and then stop the timer before comparing.
 */
#include "exit_status.h"
#include "fake_platform.h"
#include "program.h"
#include "saver_window.h"
#include "start_up.h"

#include <QTest>

#include <algorithm>

namespace {

// Differs from the parking place, {0, 7200} on the 640 by 480 fake window, so a pointer that was
// put back can be told from one left parked.
const Point UserPointer {321, 123};

// A saver window on the fake platform, activated, with its timer stopped so that no sprite is
// visible and every pointer position counts. It stands in for the start-up that owns Form1.
struct ShownSaver : Form1::Owner
{
    // The window reference is bound from platform.saverView, which constructing form1 has to fill
    // first. Initialisation follows the order in which the members are declared, not the order
    // written here.
    explicit ShownSaver(std::int16_t dropCount = 10)
        : form1(dropCount, platform, *this)
        , window(*platform.saverView)
    {
        platform.pointer = UserPointer;
        form1.show();
    }

    // The timer is stopped before control returns to the event loop, so no tick gets in between.
    // Returns false if the window could not be exposed, and then leaves the timer alone.
    bool activate()
    {
        if (!window.expose())
            return false;
        form1.stopTimer();
        return true;
    }

    bool setupMode() const override { return inSetupMode; }
    // Only counts, so a test can see how often the form asked to end; nothing restores the pointer
    // here.
    void ExitSequence() override { ++unloads; }

    // Keep this order: form1 takes references to the platform, and window refers to what form1
    // made there. Destruction runs backwards, so the form goes before its platform.
    FakePlatform platform;
    bool inSetupMode = false;
    int unloads = 0;
    Form1 form1;
    FakeSaverView &window;
};

// The start-up as the program runs it, from the given argument text and host window text.
bool start(Program &program, const QString &arguments, const QString &hostText = {})
{
    // Goes through planStartUp(), so the parsing of the switches and of the host window's id is
    // tested along with Program. The result tells whether the program is to go on running.
    return program.Start(planStartUp(arguments.toStdString(), hostText.toStdString()));
}

} // namespace

class tst_SaverWindow : public QObject
{
    Q_OBJECT

private slots:
    void activationSavesAndParksThePointer();
    void fourthMoveCloses();
    void pressCloses();
    void eventsOverASpriteAreIgnored();
    void pressBesideASpriteCloses_data();
    void pressBesideASpriteCloses();
    void ticksShowTheActiveDropsOnly();
    void everySpriteHasItsDropsSize_data();
    void everySpriteHasItsDropsSize();
    void setupModeStaysHiddenAndStill();
    void displayChangeTakesTheNewSizeAndScale();
    void ticksRestWhileUnseen_data();
    void ticksRestWhileUnseen();
    void dropsStandWhileResting();

    void startUp_data();
    void startUp();
    void earlierInstanceTouchesNothing();
    void exitSequenceRestoresThePointer();
    void terminationRunsTheExitSequence_data();
    void terminationRunsTheExitSequence();
    void terminationEndsTheSetupToo();
    void hostWindowId_data();
    void hostWindowId();
    void hostedSaverLeavesInputToTheHost();
};

void tst_SaverWindow::activationSavesAndParksThePointer()
{
    ShownSaver saver;
    QVERIFY(saver.activate());
    QCOMPARE(saver.form1.savedPointer(), std::optional<Point>(UserPointer));
    // One move only, to the lower left corner. Pointer positions are in twips: 480 pixels at 15
    // twips each give 7200.
    QCOMPARE(saver.platform.pointerMoves, (QList<Point> {Point {0, 480 * 15}}));
    QCOMPARE(saver.form1.sizeInTwips(), (Size {640 * 15, 480 * 15}));
    // Pictures for the active drops only; nothing shows before the first tick.
    QCOMPARE(saver.window.keyboardGrabs, 1);
    const RecordingSpriteLayer &layer = *saver.window.layer;
    for (int i = 0; i < 15; ++i) {
        // ShownSaver asks for 10 drops by default, so sprites 0 to 9 have a picture and 10 to 14
        // have none.
        QCOMPARE(layer.sprites[i].picture.isNull(), i >= 10);
        QVERIFY(!layer.sprites[i].visible);
    }
    QCOMPARE(layer.sprites[0].picture, QSize(17, 14));
}

void tst_SaverWindow::fourthMoveCloses()
{
    ShownSaver saver;
    QVERIFY(saver.activate());
    // Three moves are put up with and the fourth ends the saver. No sprite is visible after
    // activate(), so each of these positions counts.
    for (int move = 1; move <= 3; ++move) {
        saver.window.move({100 + move * 10, 100});
        QCOMPARE(saver.unloads, 0);
    }
    saver.window.move({200, 200});
    QCOMPARE(saver.unloads, 1);
}

void tst_SaverWindow::pressCloses()
{
    ShownSaver saver;
    QVERIFY(saver.activate());
    saver.window.press({50, 50});
    QCOMPARE(saver.unloads, 1);
}

void tst_SaverWindow::eventsOverASpriteAreIgnored()
{
    ShownSaver saver;
    // Exposed without activate(), because the timer has to run until a tick has made sprites
    // visible.
    QVERIFY(saver.window.expose());
    QTRY_VERIFY(saver.window.layer->commits > 0);
    saver.form1.stopTimer();
    const RecordingSpriteLayer &layer = *saver.window.layer;
    const QRect window(0, 0, saver.window.size.width, saver.window.size.height);
    // A drop may lie partly outside the window, so one is chosen that is wholly inside and whose
    // centre is a place a user could press.
    const auto sprite
            = std::find_if(layer.sprites.begin(), layer.sprites.end(),
                           [&](const auto &s) { return s.visible && window.contains(s.rect); });
    QVERIFY(sprite != layer.sprites.end());

    const QPoint onSprite = sprite->rect.center();
    saver.window.press({onSprite.x(), onSprite.y()});
    // Five moves are one more than would close the saver if they counted. The x coordinate
    // alternates by one pixel, so each differs from the one before, yet stays well within even the
    // narrowest sprite.
    for (int move = 0; move < 5; ++move)
        saver.window.move({onSprite.x() + move % 2, onSprite.y()});
    QCOMPARE(saver.unloads, 0);
}

// QRect::right() and bottom() name the last pixel inside. A sprite at left 100 and 17 wide has
// right() 116: a press at 116 is ignored and one at 117 closes.
void tst_SaverWindow::pressBesideASpriteCloses_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("unloads");
    // A sprite covers exactly its drop's pixels: one pixel beyond, the press is the user's.
    QTest::newRow("its last column") << "last column" << 0;
    QTest::newRow("its last row") << "last row" << 0;
    QTest::newRow("the column just right of it") << "right" << 1;
    QTest::newRow("the column just left of it") << "left" << 1;
    QTest::newRow("the row just below it") << "below" << 1;
    QTest::newRow("the row just above it") << "above" << 1;
}

void tst_SaverWindow::pressBesideASpriteCloses()
{
    QFETCH(QString, where);
    QFETCH(int, unloads);
    ShownSaver saver;
    QVERIFY(saver.window.expose());
    QTRY_VERIFY(saver.window.layer->commits > 0);
    saver.form1.stopTimer();
    const QRect window(0, 0, saver.window.size.width, saver.window.size.height);
    // Turns a row's word into the pixel to press, centred along the other axis so that only one
    // edge is tested at a time. Whatever is not matched falls through to the row above the sprite.
    const auto pointFor = [&where](const QRect &rect) {
        const QPoint centre = rect.center();
        if (where == u"last column")
            return QPoint(rect.right(), centre.y());
        if (where == u"last row")
            return QPoint(centre.x(), rect.bottom());
        if (where == u"right")
            return QPoint(rect.right() + 1, centre.y());
        if (where == u"left")
            return QPoint(rect.left() - 1, centre.y());
        if (where == u"below")
            return QPoint(centre.x(), rect.bottom() + 1);
        return QPoint(centre.x(), rect.top() - 1);
    };
    const auto &sprites = saver.window.layer->sprites;
    // Sprites can overlap. If another visible one covered the pixel, the press would be ignored on
    // its account and the result would say nothing about this sprite's edge.
    const auto coveredByAnother = [&sprites](const auto &sprite, QPoint point) {
        return std::any_of(sprites.begin(), sprites.end(), [&](const auto &other) {
            return &other != &sprite && other.visible && other.rect.contains(point);
        });
    };
    // The rectangle is grown by one pixel on every side before it is checked, so that the
    // neighbouring pixel is inside the window as well. If no sprite qualifies, the test fails
    // below and does not press at a meaningless place.
    const auto sprite = std::find_if(sprites.begin(), sprites.end(), [&](const auto &s) {
        const QPoint point = pointFor(s.rect);
        return s.visible && window.contains(s.rect.adjusted(-1, -1, 1, 1))
                && !coveredByAnother(s, point);
    });
    QVERIFY(sprite != sprites.end());

    const QPoint pressed = pointFor(sprite->rect);
    saver.window.press({pressed.x(), pressed.y()});
    QCOMPARE(saver.unloads, unloads);
}

void tst_SaverWindow::ticksShowTheActiveDropsOnly()
{
    ShownSaver saver(6);
    QVERIFY(saver.window.expose());
    QVERIFY(saver.window.timerActive());
    const RecordingSpriteLayer &layer = *saver.window.layer;
    // Several ticks are awaited, so that a sprite which shows up only after the first would be
    // noticed too.
    QTRY_VERIFY(layer.commits >= 3);
    saver.form1.stopTimer();
    for (int number = 1; number <= 15; ++number) {
        // Drops are numbered from 1 and sprites from 0, so drop 6 is sprite 5, the last visible
        // one here.
        const RecordingSpriteLayer::Sprite &sprite = layer.sprites[number - 1];
        QCOMPARE(sprite.visible, number <= 6);
        if (sprite.visible) {
            // The timer is stopped, so the field still stands where the last commit drew it and
            // both rectangles describe the same tick.
            const Rect rect = saver.form1.spriteRect(saver.form1.field().drop(number));
            QCOMPARE(sprite.rect, QRect(rect.left, rect.top, rect.width, rect.height));
        }
    }
}

void tst_SaverWindow::everySpriteHasItsDropsSize_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QSize>("pixels");

    // The drops' sizes in twips, at 15 twips a pixel.
    QTest::newRow("1") << 1 << QSize(17, 14);
    QTest::newRow("2") << 2 << QSize(17, 18);
    QTest::newRow("3") << 3 << QSize(13, 14);
    QTest::newRow("4") << 4 << QSize(17, 21);
    QTest::newRow("5") << 5 << QSize(17, 17);
    QTest::newRow("6") << 6 << QSize(13, 10);
    QTest::newRow("7") << 7 << QSize(17, 17);
    QTest::newRow("8") << 8 << QSize(17, 14);
    QTest::newRow("9") << 9 << QSize(17, 22);
    QTest::newRow("10") << 10 << QSize(21, 14);
    for (int number = 11; number <= 15; ++number)
        QTest::addRow("%d", number) << number << QSize(17, 17);
}

void tst_SaverWindow::everySpriteHasItsDropsSize()
{
    QFETCH(int, number);
    QFETCH(QSize, pixels);
    // Takes all 15 drops, since a row's sprite is only visible and given a picture when its drop
    // is active.
    ShownSaver saver(15);
    QVERIFY(saver.window.expose());
    QTRY_VERIFY(saver.window.layer->commits > 0);
    saver.form1.stopTimer();
    const RecordingSpriteLayer::Sprite &sprite = saver.window.layer->sprites[number - 1];
    QVERIFY(sprite.visible);
    QCOMPARE(sprite.rect.size(), pixels);
    // The recorded picture is its size. It must equal the rectangle's, or the drop would be drawn
    // scaled or cut.
    QCOMPARE(sprite.picture, pixels);
}

void tst_SaverWindow::setupModeStaysHiddenAndStill()
{
    ShownSaver saver;
    // Raised after show() but before expose(), so the form has to ask for the mode at activation
    // and cannot rely on an answer from its construction.
    saver.inSetupMode = true;
    QVERIFY(saver.window.expose());
    QVERIFY(!saver.window.visible);
    QVERIFY(saver.platform.pointerMoves.isEmpty());
    QVERIFY(!saver.window.timerActive());
}

void tst_SaverWindow::displayChangeTakesTheNewSizeAndScale()
{
    ShownSaver saver;
    QVERIFY(saver.activate());
    QCOMPARE(saver.form1.sizeInTwips(), (Size {640 * 15, 480 * 15}));
    // Asked once per change, not per tick: a new scale counts from the change on.
    saver.platform.scale = twipsPerPixelAt(192, 192);
    QCOMPARE(saver.form1.sizeInTwips(), (Size {640 * 15, 480 * 15}));
    saver.window.changeDisplay({300, 200});
    // 300 by 200 pixels at 7.5 twips give 2250 by 1500.
    QCOMPARE(saver.form1.sizeInTwips(), (Size {300 * 15 / 2, 200 * 15 / 2}));
    const Drop &drop = saver.form1.field().drop(1);
    // Drop 1 keeps its size in twips, so 17 by 14 pixels at the old scale become 34 by 28 at the
    // new one.
    QCOMPARE(saver.form1.spriteRect(drop).size(), (Size {34, 28}));
}

using UnseenChange = std::pair<Form1::Unseen, bool>;

// Activation while visible accounts for the first start; another follows only when the last reason
// for being unseen goes. In "said twice", the repeated true and the repeated false have no effect,
// which leaves 1 + 1 = 2 starts.
void tst_SaverWindow::ticksRestWhileUnseen_data()
{
    using enum Form1::Unseen;
    QTest::addColumn<bool>("beforeActivation");
    QTest::addColumn<QList<UnseenChange>>("changes");
    // After the changes: whether the timer runs, and how often it was started in all.
    QTest::addColumn<bool>("ticking");
    QTest::addColumn<int>("starts");

    QTest::newRow("monitor off") << false << QList<UnseenChange> {{MonitorOff, true}} << false << 1;
    QTest::newRow("monitor off and on")
            << false << QList<UnseenChange> {{MonitorOff, true}, {MonitorOff, false}} << true << 2;
    QTest::newRow("said twice, started once") << false
                                              << QList<UnseenChange> {{NoFrames, true},
                                                                      {NoFrames, true},
                                                                      {NoFrames, false},
                                                                      {NoFrames, false}}
                                              << true << 2;
    // Reasons are kept apart: with Covered gone, MonitorOff still holds and the ticks stay
    // stopped.
    QTest::newRow("one reason of two gone")
            << false << QList<UnseenChange> {{Covered, true}, {MonitorOff, true}, {Covered, false}}
            << false << 1;
    QTest::newRow("both gone") << false
                               << QList<UnseenChange> {{Covered, true},
                                                       {MonitorOff, true},
                                                       {Covered, false},
                                                       {MonitorOff, false}}
                               << true << 2;
    // Taking away a reason that did not hold must not start a timer that is already running, so
    // the count stays at 1.
    QTest::newRow("a reason that never held goes")
            << false << QList<UnseenChange> {{Covered, false}} << true << 1;
    // The reason is known before the window is exposed, so activation itself must not start the
    // timer. In the next row the reason is gone again by then, and activation starts it once.
    QTest::newRow("unseen from the start")
            << true << QList<UnseenChange> {{MonitorOff, true}} << false << 0;
    QTest::newRow("unseen from the start, then seen")
            << true << QList<UnseenChange> {{MonitorOff, true}, {MonitorOff, false}} << true << 1;
}

void tst_SaverWindow::ticksRestWhileUnseen()
{
    QFETCH(bool, beforeActivation);
    QFETCH(QList<UnseenChange>, changes);
    QFETCH(bool, ticking);
    QFETCH(int, starts);
    ShownSaver saver;
    if (!beforeActivation)
        QVERIFY(saver.window.expose());
    for (const auto &[why, holds] : changes)
        saver.form1.setUnseen(why, holds);
    if (beforeActivation)
        QVERIFY(saver.window.expose());
    QCOMPARE(saver.window.timerActive(), ticking);
    QCOMPARE(saver.form1.resting(), !ticking);
    // The fake keeps the interval of every start. The parentheses matter: they build a list of
    // that many equal intervals, while braces would make a list of the two numbers.
    QCOMPARE(saver.window.timerStarts, QList<int>(starts, Form1::TickMilliseconds));

    // Once the saver is ending, or never ticked (setup), nothing starts the ticks again.
    saver.form1.stopTimer();
    // Lifts every reason the row used. This is what would resume a resting saver, but after
    // stopTimer() it must do nothing.
    for (const auto &[why, holds] : changes)
        saver.form1.setUnseen(why, false);
    QVERIFY(!saver.window.timerActive());
    QVERIFY(!saver.form1.resting());
}

void tst_SaverWindow::dropsStandWhileResting()
{
    ShownSaver saver;
    QVERIFY(saver.window.expose());
    const RecordingSpriteLayer &layer = *saver.window.layer;
    QTRY_VERIFY(layer.commits > 0);
    saver.form1.setUnseen(Form1::Unseen::MonitorOff, true);
    // A copy of the whole field, taken before the event loop runs again, so it matches the commit
    // count read next.
    const DropField atRest = saver.form1.field();
    const int commits = layer.commits;
    // Absence can only be waited for: five ticks' time.
    QTest::qWait(5 * Form1::TickMilliseconds);
    QCOMPARE(layer.commits, commits);

    // The next tick steps on from where the drops stood, once, as any tick does.
    saver.form1.setUnseen(Form1::Unseen::MonitorOff, false);
    QTRY_VERIFY(layer.commits > commits);
    saver.form1.stopTimer();
    DropField expected = atRest;
    const Size twips = saver.form1.sizeInTwips();
    // QTRY_VERIFY runs the event loop, so more than one tick may have passed. The copy is stepped
    // once per new commit: from 3 commits to 5 it takes two ticks. This relies on Tick() giving
    // the same result from equal fields and sizes.
    for (int tick = commits; tick < layer.commits; ++tick)
        expected.Tick(twips.width, twips.height);
    // Inactive drops are compared as well, so a difference in their movement would show even
    // though they have no visible sprite.
    for (int number = 1; number <= DropField::DropTotal; ++number) {
        QCOMPARE(saver.form1.field().drop(number).left, expected.drop(number).left);
        QCOMPARE(saver.form1.field().drop(number).top, expected.drop(number).top);
    }
}

// The switch is matched without regard to case and may have text after it, but must come first: a
// leading space makes it invalid. "/p 512" does not run either, yet is no error, so it gives no
// message and status 0.
void tst_SaverWindow::startUp_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<bool>("saverShown");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("status");

    QTest::newRow("none") << "" << false << false << 1 << int(ExitInvalidSwitch);
    QTest::newRow("/s") << "/s" << true << true << 0 << 0;
    QTest::newRow("/S 99") << "/S 99" << true << true << 0 << 0;
    QTest::newRow("/p 512") << "/p 512" << false << false << 0 << 0;
    QTest::newRow(" /s") << " /s" << false << false << 1 << int(ExitInvalidSwitch);
    QTest::newRow("-s") << "-s" << false << false << 1 << int(ExitInvalidSwitch);
    QTest::newRow("/x") << "/x" << false << false << 1 << int(ExitInvalidSwitch);
}

void tst_SaverWindow::startUp()
{
    QFETCH(QString, arguments);
    QFETCH(bool, runs);
    QFETCH(bool, saverShown);
    QFETCH(int, messages);
    QFETCH(int, status);

    // No settings file, so the display runs with the default count.
    FakePlatform platform;
    Program program(platform);
    // A false result alone does not tell an invalid switch from a quiet end; the exit status and
    // the messages do.
    QCOMPARE(start(program, arguments), runs);
    QCOMPARE(program.exitStatus(), status);
    // Some rows end before a window is made, so the pointer is tested first.
    QCOMPARE(platform.saverView && platform.saverView->visible, saverShown);
    QCOMPARE(platform.messages.size(), messages);
    // A person at a terminal gets the switches too.
    QCOMPARE(platform.terminalLines.size(), messages);
    if (messages) {
        for (const char *known : {"/S", "/C", "/P"})
            QVERIFY2(platform.terminalLines[0].find(known) != std::string::npos, known);
        QCOMPARE(platform.messages[0].title, std::string("Velmora"));
        QCOMPARE(platform.messages[0].text, std::string("Invalid command-line parameter."));
        QCOMPARE(platform.messages[0].icon, MessageIcon::Information);
    }
    // A start that does not run reports through its return value and exit status; the platform is
    // not asked to end anything.
    QVERIFY(platform.endedWith.isEmpty());
}

void tst_SaverWindow::earlierInstanceTouchesNothing()
{
    FakePlatform platform;
    platform.otherInstance = true;
    Program program(platform);
    // Not an error: a second start steps back with the normal status, before a window is made or
    // the pointer moved.
    QVERIFY(!start(program, QStringLiteral("/S")));
    QCOMPARE(program.exitStatus(), int(ExitNormal));
    QVERIFY(!program.saverWindow());
    QVERIFY(platform.pointerMoves.isEmpty());
    QVERIFY(platform.messages.isEmpty());
}

void tst_SaverWindow::exitSequenceRestoresThePointer()
{
    // No settings file, so the display runs with the default count.
    FakePlatform platform;
    platform.pointer = UserPointer;
    Program program(platform);
    QVERIFY(start(program, QStringLiteral("/S")));
    FakeSaverView &window = *platform.saverView;
    QVERIFY(window.expose());
    QCOMPARE(program.state().DropCount, std::int16_t(10));
    // Activation has parked the pointer, so the check after the press cannot pass merely because
    // nothing moved.
    QCOMPARE(platform.pointer, (Point {0, window.size.height * 15}));

    // The event loop has not run since expose(), so no tick has shown a sprite and the press
    // counts wherever it lands.
    window.press({1, 1});
    QCOMPARE(platform.pointer, UserPointer);
    QCOMPARE(platform.endedWith, QList<int> {ExitNormal});
    QVERIFY(!window.timerActive());
}

void tst_SaverWindow::terminationRunsTheExitSequence_data()
{
    QTest::addColumn<bool>("shown");
    // Before the window is shown nothing has moved, so nothing is put back.
    QTest::newRow("before the window shows") << false;
    QTest::newRow("once it shows") << true;
}

void tst_SaverWindow::terminationRunsTheExitSequence()
{
    QFETCH(bool, shown);
    FakePlatform platform;
    platform.pointer = UserPointer;
    Program program(platform);
    QVERIFY(start(program, QStringLiteral("/S")));
    QVERIFY(platform.terminationHandler);
    // A request that came between the claim and the handler would end it without its exit.
    QVERIFY(platform.terminationRoutedAtClaim);
    if (shown)
        QVERIFY(platform.saverView->expose());
    platform.terminationHandler();
    QCOMPARE(platform.pointer, UserPointer);
    // The pointer ends at the user's place in both rows; the number of moves tells them apart.
    // Once shown there are two, parking and putting back; before that there are none.
    QCOMPARE(platform.pointerMoves.size(), shown ? 2 : 0);
    QCOMPARE(platform.endedWith, QList<int> {ExitNormal});
}

void tst_SaverWindow::terminationEndsTheSetupToo()
{
    FakePlatform platform;
    platform.pointer = UserPointer;
    Program program(platform);
    QVERIFY(start(program, QStringLiteral("/c:512")));
    QVERIFY(platform.terminationHandler);
    // A request that came between the claim and the handler would end it without its exit.
    QVERIFY(platform.terminationRoutedAtClaim);
    platform.terminationHandler();
    QCOMPARE(platform.endedWith, QList<int> {ExitNormal});
    // The setup did not park the pointer, so ending it must not move the pointer to a place that
    // was not saved.
    QVERIFY(platform.pointerMoves.isEmpty());
}

// The scope is the id in decimal, so "0x2a" and "42" claim the same instance. An empty scope means
// that the text was no usable id and no claim was made; an id that is well formed but has no
// window is still claimed.
void tst_SaverWindow::hostWindowId_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("drawable");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QString>("scope");

    QTest::newRow("hex") << "0x2a" << true << true << "42";
    QTest::newRow("decimal") << "42" << true << true << "42";
    QTest::newRow("no such window") << "0x2b" << true << false << "43";
    QTest::newRow("cannot be drawn in") << "42" << false << false << "42";
    QTest::newRow("not a number") << "window" << true << false << "";
    QTest::newRow("zero") << "0" << true << false << "";
    QTest::newRow("path-like") << "../../etc" << true << false << "";
    // This is 4294967338, which cut to 32 bits would be 42, the id of the fake's real host. It
    // must be refused and not wrapped round.
    QTest::newRow("beyond 32 bits") << "0x10000002a" << true << false << "";
}

void tst_SaverWindow::hostWindowId()
{
    QFETCH(QString, text);
    QFETCH(bool, drawable);
    QFETCH(bool, runs);
    QFETCH(QString, scope);

    FakePlatform platform;
    platform.hostId = 42;
    platform.hostSize = {300, 200};
    platform.hostDrawable = drawable;
    Program program(platform);
    QCOMPARE(start(program, QStringLiteral("/S"), text), runs);
    // Any host text that leads to no usable window gives the same status and an error line, not
    // the message box an invalid switch gets.
    QCOMPARE(program.exitStatus(), runs ? int(ExitNormal) : int(ExitNoHostWindow));
    QCOMPARE(platform.errors.isEmpty(), runs);
    QCOMPARE(platform.instanceScopes,
             scope.isEmpty() ? QList<std::string> {} : QList<std::string> {scope.toStdString()});
    QVERIFY(platform.messages.isEmpty());
    QVERIFY(platform.pointerMoves.isEmpty());
    if (runs) {
        QCOMPARE(platform.saverView->layerHost, platform.host);
        // The view takes the host's size, not the 640 by 480 it has on its own.
        QCOMPARE(platform.saverView->size, (Size {300, 200}));
    }
}

void tst_SaverWindow::hostedSaverLeavesInputToTheHost()
{
    FakePlatform platform;
    platform.hostId = 7;
    platform.hostSize = {320, 240};
    platform.pointer = UserPointer;
    Program program(platform);
    QVERIFY(start(program, QStringLiteral("/S"), QStringLiteral("7")));
    FakeSaverView &window = *platform.saverView;
    // There is no expose() here: a hosted saver has to start its ticks by itself, since its own
    // window does not appear.
    QTRY_VERIFY(window.layer && window.layer->commits > 0);
    // The drops fall in the host; the window itself is never shown, so there is nothing of
    // ours for input to reach, and the keyboard stays the host's.
    QCOMPARE(window.layerHost, platform.host);
    QVERIFY(!window.visible);
    QCOMPARE(window.keyboardGrabs, 0);
    QVERIFY(platform.endedWith.isEmpty());

    platform.host->resized({160, 480});
    // The form counts in twips and the layer in pixels, so one change of the host has to reach
    // both: 160 by 480 pixels are 2400 by 7200 twips.
    QCOMPARE(program.saverWindow()->sizeInTwips(), (Size {160 * 15, 480 * 15}));
    QCOMPARE(window.layer->size, QSize(160, 480));

    // The host's end is the saver's end, with the normal status. The pointer was left alone from
    // the start, so there is no move to undo.
    platform.host->destroyed();
    QCOMPARE(platform.endedWith, QList<int> {ExitNormal});
    QVERIFY(platform.pointerMoves.isEmpty());
}

QTEST_MAIN(tst_SaverWindow)
#include "tst_saver_window.moc"
