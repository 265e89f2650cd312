#include "saver_cases.h"

#include "deadlines.h"
#include "dialog_measures.h"
#include "drop_census.h"
#include "recorder_window.h"
#include "settings_file_text.h"
#include "velmora_run.h"
#include "wayland_desktop.h"
#include "wayland_steps.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <optional>

namespace {

// A compositor gone must end the saver at once; this bound only keeps a hang from passing.
constexpr int GoneBoundMilliseconds = 5000;

// A move onto a drop is ignored, and drops pass over every place; so each move is one of these
// that goes where the stopped saver's drops cannot be by the time it reads it.
const QList<QPoint> Moves {{-12, 8},   {12, 8},   {-12, -8}, {12, -8}, {-60, 40}, {60, 40},
                           {-60, -40}, {60, -40}, {-200, 0}, {200, 0}, {0, 150},  {0, -150}};

QString ready(const WaylandDesktop &desktop, const DesktopUser &user)
{
    if (!desktop.isReady())
        return desktop.errorString();
    return user.isReady() ? QString() : user.lastError();
}

// True once the desktop shows more than black on each of the outputs.
bool waitForColourOnEach(const WaylandDesktop &desktop, const QList<QRect> &outputs)
{
    return QTest::qWaitFor(
            [&] {
                const QImage bare = desktop.screenshot();
                return std::all_of(outputs.begin(), outputs.end(), [&](const QRect &output) {
                    return takeDropCensus(bare.copy(output)).foreignPixels > 0;
                });
            },
            SoonMilliseconds);
}

QString place(QPoint at)
{
    return QStringLiteral("(%1, %2)").arg(at.x()).arg(at.y());
}

QString unexpectedInput(const QStringList &input)
{
    return QStringLiteral("a window beneath got: ") + input.join(QStringLiteral(", "));
}

// For a failure's message: whether the saver still runs, or how it ended.
QString howItStands(VelmoraRun &run)
{
    if (run.keepsRunningFor(0))
        return QStringLiteral("; the saver runs");
    return QStringLiteral("; the saver had ended, %1, with status %2: %3")
            .arg(run.exitedNormally() ? QStringLiteral("normally") : QStringLiteral("killed"))
            .arg(run.exitCode())
            .arg(QString::fromLocal8Bit(run.errorOutput()));
}

// Empty once the run has ended with the status; else what it did.
QString endedWith(VelmoraRun &run, int status, const QString &notEnded,
                  int milliseconds = SoonMilliseconds)
{
    if (!run.waitForExit(milliseconds))
        return notEnded;
    if (!run.exitedNormally() || run.exitCode() != status)
        return QStringLiteral("ended with status %1: %2")
                .arg(run.exitCode())
                .arg(QString::fromLocal8Bit(run.errorOutput()));
    return {};
}

QString endedWithZero(VelmoraRun &run, const QString &notEnded)
{
    return endedWith(run, 0, notEnded);
}

// Starts the program with the switch, on a desktop and with a user that came up.
QString startWith(const WaylandDesktop &desktop, const DesktopUser &user, VelmoraRun &run,
                  const QString &commandSwitch)
{
    if (const QString failure = ready(desktop, user); !failure.isEmpty())
        return failure;
    return run.start({commandSwitch}) ? QString() : QStringLiteral("it did not start");
}

QString startTheSaver(const WaylandDesktop &desktop, VelmoraRun &run)
{
    return startSaver(desktop, run) ? QString()
                                    : QStringLiteral("the saver did not cover the outputs: ")
                    + QString::fromLocal8Bit(run.errorOutput());
}

// The window the user had open, with the keyboard.
QString openTheUsersWindow(RecorderWindow &window)
{
    return window.waitForFocus(SoonMilliseconds) ? QString()
                                                 : QStringLiteral("the window did not show");
}

// The saver started over the user's window, with the pointer at `at`.
QString startOverTheUsersWindow(const WaylandDesktop &desktop, DesktopUser &user,
                                RecorderWindow &window, VelmoraRun &run, QPoint at)
{
    if (const QString failure = ready(desktop, user); !failure.isEmpty())
        return failure;
    if (const QString failure = openTheUsersWindow(window); !failure.isEmpty())
        return failure;
    if (!user.moveTo(at))
        return user.lastError();
    return startTheSaver(desktop, run);
}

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

// Where the cursor shows on a desktop that shows it apart from the outputs' pixels: the box of
// the pixels in which a shot with it differs from one without; empty when none do.
QRect cursorBox(const WaylandDesktop &desktop)
{
    const QImage with = desktop.screenshotWithCursor();
    const QImage without = desktop.screenshot();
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

// True once the cursor's tip, at the top left of its picture, shows at the point.
bool waitForCursorAt(const WaylandDesktop &desktop, QPoint at)
{
    constexpr int Tolerance = 3;
    return QTest::qWaitFor(
            [&] {
                const QRect box = cursorBox(desktop);
                return !box.isEmpty() && (box.topLeft() - at).manhattanLength() <= Tolerance;
            },
            SoonMilliseconds);
}

QString describeCursor(const WaylandDesktop &desktop)
{
    const QRect box = cursorBox(desktop);
    return box.isEmpty() ? QStringLiteral("no cursor")
                         : QStringLiteral("the cursor at ") + place(box.topLeft());
}

// The default cursors are black with a white inside, which no drop has; where the desktop shows
// its cursor apart from the outputs, the shots with and without it differ there.
bool waitForCursorShown(const WaylandDesktop &desktop, QPoint at)
{
    return QTest::qWaitFor(
            [&] {
                const QRect box = cursorBox(desktop);
                return whitePixelsAround(desktop.screenshotWithCursor(), at) > 0
                        || (!box.isEmpty() && (box.topLeft() - at).manhattanLength() <= 3);
            },
            SoonMilliseconds);
}

QRect outputAround(const WaylandDesktop &desktop, QPoint at)
{
    for (const Desktop::Output &output : desktop.outputs()) {
        if (output.place.contains(at))
            return output.place;
    }
    return {};
}

// The third move's way there: each move once the saver stands clear of where the pointer is, of
// where a lock keeps it (`from`) and of where the move takes it, which a saver given little time
// may take a while to be.
QString makeThreeMoves(const WaylandDesktop &desktop, DesktopUser &user, VelmoraRun &run,
                       QPoint from)
{
    const QRect output = outputAround(desktop, from);
    QPoint pointer = from;
    for (int move = 1; move <= 3; ++move) {
        auto distance = Moves.end();
        QElapsedTimer looking;
        looking.start();
        while (distance == Moves.end() && !looking.hasExpired(SoonMilliseconds)) {
            QTest::qWait(DesktopUser::MoveSpacingMilliseconds);
            if (!run.pause(SoonMilliseconds))
                return QStringLiteral("the saver did not stop");
            const QImage shot = settledScreenshot(desktop, SoonMilliseconds);
            if (shot.isNull())
                return QStringLiteral("no settled screenshot");
            const auto clear = [&](QPoint at) {
                return clearOfDrops(shot, at - desktop.layout().topLeft());
            };
            distance = std::find_if(Moves.begin(), Moves.end(), [&](QPoint d) {
                return output.contains(pointer + d) && output.contains(from + d)
                        && clear(pointer + d) && clear(from + d) && clear(pointer) && clear(from);
            });
            if (distance == Moves.end() && !run.signal(SIGCONT))
                return QStringLiteral("the saver is gone");
        }
        if (distance == Moves.end())
            return QStringLiteral("no move clear of the drops");
        if (!user.moveBy(*distance))
            return user.lastError();
        pointer += *distance;
        if (!run.signal(SIGCONT))
            return QStringLiteral("the saver is gone");
        if (move < 3 && !run.keepsRunningFor(QuietMilliseconds))
            return QStringLiteral("ended after move %1").arg(move);
    }
    return {};
}

// The count label as the screen shows it: the dark red box and the digits in it; nothing while
// no dark red is on the screen.
std::optional<QImage> countBox(const WaylandDesktop &desktop)
{
    const QImage screen = desktop.screenshot();
    QRect box;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            if (screen.pixelColor(x, y) == DarkRed)
                box |= QRect(x, y, 1, 1);
        }
    }
    if (box.isEmpty())
        return std::nullopt;
    return screen.copy(box);
}

} // namespace

QString coversEveryOutputWithTheDrops(const WaylandDesktop &desktop, DesktopUser &user,
                                      const CoverCase &row)
{
    if (const QString failure = ready(desktop, user); !failure.isEmpty())
        return failure;
    RecorderWindow window(desktop);
    if (const QString failure = openTheUsersWindow(window); !failure.isEmpty())
        return failure;
    QList<QRect> outputs;
    for (const Desktop::Output &output : desktop.outputs())
        outputs << output.place.translated(-desktop.layout().topLeft());
    if (row.colourfulBefore && !waitForColourOnEach(desktop, outputs))
        return QStringLiteral("an output shows nothing but black before the saver");
    if (!user.moveTo(row.at))
        return user.lastError();
    VelmoraRun run(desktop);
    if (!row.settings.isEmpty() && !run.writeSettings(row.settings))
        return QStringLiteral("no settings file");
    if (const QString failure = startTheSaver(desktop, run); !failure.isEmpty())
        return failure;
    // With fewer drops, all of them may well be on one output in every shot.
    if (const QString mismatch
        = dropMismatch(surveySaver(desktop, user, run, row.drops, row.at), row.drops,
                       row.drops >= 10 ? outputs : QList<QRect>());
        !mismatch.isEmpty())
        return mismatch + howItStands(run);
    if (!clickToEnd(desktop, user, run, row.at) || run.exitCode() != 0)
        return QStringLiteral("a click did not end it");
    return {};
}

QString clickEnds(const WaylandDesktop &desktop, DesktopUser &user, const ClickCase &row)
{
    RecorderWindow window(desktop);
    VelmoraRun run(desktop);
    if (const QString failure = startOverTheUsersWindow(desktop, user, window, run, row.at);
        !failure.isEmpty())
        return failure;
    // Where the pointer went, or where a lock kept it.
    QList<QPoint> pointer {row.at};
    if (row.moveFirst) {
        const QPoint distance(-15, 10);
        if (!user.moveBy(distance))
            return user.lastError();
        if (!run.keepsRunningFor(QuietMilliseconds))
            return QStringLiteral("a move ended it");
        pointer << row.at + distance;
    }
    // What ends it is read with the saver's drops clear of the pointer.
    if (row.held) {
        if (!user.press(row.button))
            return user.lastError();
        if (!run.keepsRunningFor(QuietMilliseconds))
            return QStringLiteral("ended while the button was down");
    }
    if (!pauseClearOf(desktop, run, pointer))
        return QStringLiteral("the drops stayed over the pointer");
    const bool sent = !row.wheel.isNull() ? user.turnWheel(row.wheel)
            : row.held                    ? user.release(row.button)
                                          : user.click(row.button);
    if (!sent)
        return user.lastError();
    if (!run.signal(SIGCONT))
        return QStringLiteral("the saver is gone");
    if (const QString failure = endedWithZero(run, QStringLiteral("it did not end"));
        !failure.isEmpty())
        return failure;
    if (const QStringList input = window.waitForInput(QuietMilliseconds); !input.isEmpty())
        return unexpectedInput(input);
    return {};
}

QString thirdMoveEnds(const WaylandDesktop &desktop, DesktopUser &user, const ThirdMoveCase &row)
{
    if (const QString failure = ready(desktop, user); !failure.isEmpty())
        return failure;
    if (!user.moveTo(row.at))
        return user.lastError();
    if (row.keepsThePointer && !waitForCursorAt(desktop, row.at))
        return QStringLiteral("before: ") + describeCursor(desktop);
    VelmoraRun run(desktop);
    if (const QString failure = startTheSaver(desktop, run); !failure.isEmpty())
        return failure;
    if (const QString failure = makeThreeMoves(desktop, user, run, row.at); !failure.isEmpty())
        return failure;
    if (const QString failure
        = endedWithZero(run, QStringLiteral("still running after the third move"));
        !failure.isEmpty())
        return failure;
    if (row.keepsThePointer && !waitForCursorAt(desktop, row.at))
        return QStringLiteral("after: ") + describeCursor(desktop) + QStringLiteral(", not at ")
                + place(row.at);
    return {};
}

QString hidesTheCursor(const WaylandDesktop &desktop, DesktopUser &user,
                       const HiddenCursorCase &row)
{
    if (const QString failure = ready(desktop, user); !failure.isEmpty())
        return failure;
    if (!user.moveTo(row.at))
        return user.lastError();
    if (!waitForCursorShown(desktop, row.at))
        return QStringLiteral("no cursor at ") + place(row.at) + QStringLiteral(" to hide");
    VelmoraRun run(desktop);
    if (const QString failure = startTheSaver(desktop, run); !failure.isEmpty())
        return failure;
    QList<QPoint> pointer {row.at};
    if (row.moved) {
        const QPoint distance(20, 10);
        if (!user.moveBy(distance))
            return user.lastError();
        if (!run.keepsRunningFor(QuietMilliseconds))
            return QStringLiteral("a move ended it");
        pointer << row.at + distance;
    }
    if (!run.pause(SoonMilliseconds))
        return QStringLiteral("the saver did not stop");
    const QImage shot = desktop.screenshotWithCursor();
    if (!run.signal(SIGCONT))
        return QStringLiteral("the saver is gone");
    const DropCensus census = takeDropCensus(shot);
    if (shot.isNull() || census.foreignPixels != 0)
        return QStringLiteral("%1 pixels of the cursor, the first at %2")
                .arg(census.foreignPixels)
                .arg(place(census.firstForeignPixel));
    // Where the move took the pointer, or where a lock kept it.
    if (!pauseClearOf(desktop, run, pointer))
        return QStringLiteral("the drops stayed over the pointer");
    const bool clicked = user.click();
    if (!run.signal(SIGCONT) || !clicked)
        return QStringLiteral("no click: ") + user.lastError();
    return endedWithZero(run, QStringLiteral("a click did not end it"));
}

QString keysReachNoWindow(const WaylandDesktop &desktop, DesktopUser &user, const KeysCase &row)
{
    if (const QString failure = ready(desktop, user); !failure.isEmpty())
        return failure;
    RecorderWindow window(desktop);
    if (const QString failure = openTheUsersWindow(window); !failure.isEmpty())
        return failure;
    if (!user.moveTo(row.at) || !user.pressKeys({QStringLiteral("a")}))
        return user.lastError();
    if (const QStringList input = window.waitForInput(SoonMilliseconds, 2); input != KeyA)
        return QStringLiteral("before the saver, the window got: ") + input.join(u',');

    VelmoraRun run(desktop);
    if (const QString failure = startTheSaver(desktop, run); !failure.isEmpty())
        return failure;
    if (!user.pressKeys(row.chords))
        return user.lastError();
    if (!run.keepsRunningFor(QuietMilliseconds))
        return QStringLiteral("a key ended the saver");
    if (const QStringList input = window.waitForInput(QuietMilliseconds); !input.isEmpty())
        return unexpectedInput(input);
    if (!waitForCover(desktop, 0))
        return QStringLiteral("the saver no longer covers the outputs");
    if (!clickToEnd(desktop, user, run, row.at) || run.exitCode() != 0)
        return QStringLiteral("a click did not end it");
    // The keyboard is the window's again.
    if (!window.waitForFocus(SoonMilliseconds))
        return QStringLiteral("the window did not get the keyboard back");
    if (!user.pressKeys({QStringLiteral("a")}))
        return user.lastError();
    if (const QStringList input = window.waitForInput(SoonMilliseconds, 2); input != KeyA)
        return QStringLiteral("after the saver, the window got: ") + input.join(u',');
    return {};
}

QString windowOpenedLater(const WaylandDesktop &desktop, DesktopUser &user,
                          const LaterWindowCase &row, const std::function<QString()> &openOther)
{
    using Answer = LaterWindowCase::Answer;
    RecorderWindow window(desktop);
    VelmoraRun run(desktop);
    if (const QString failure = startOverTheUsersWindow(desktop, user, window, run, row.at);
        !failure.isEmpty())
        return failure;

    std::optional<RecorderWindow> later;
    if (openOther) {
        if (const QString failure = openOther(); !failure.isEmpty())
            return failure;
    } else {
        later.emplace(desktop);
        if (!later->waitForShown(SoonMilliseconds))
            return QStringLiteral("the later window did not show");
    }
    if (row.answer == Answer::EndsTheSaver) {
        if (later && !later->waitForFocus(SoonMilliseconds))
            return QStringLiteral("the later window did not get the keyboard");
        return endedWith(run, 0, QStringLiteral("still running over the window"),
                         EndBoundMilliseconds);
    }
    // The desktop has had its time to give the keyboard where it will.
    QTest::qWait(EndBoundMilliseconds);
    if (!run.keepsRunningFor(0))
        return QStringLiteral("ended when the window came");
    if (!user.pressKeys({QStringLiteral("a"), QStringLiteral("Return")}))
        return user.lastError();
    QStringList input = window.waitForInput(QuietMilliseconds);
    if (later)
        input += later->waitForInput(0);
    if (!input.isEmpty())
        return unexpectedInput(input);
    if (!run.keepsRunningFor(0))
        return QStringLiteral("a key ended the saver");
    if (!waitForCover(desktop, 0))
        return QStringLiteral("the window shows over the saver");
    if (!clickToEnd(desktop, user, run, row.at) || run.exitCode() != 0)
        return QStringLiteral("a click did not end it");
    return {};
}

QString compositorGoneEndsWithStatusOne(WaylandDesktop &desktop)
{
    if (!desktop.isReady())
        return desktop.errorString();
    VelmoraRun run(desktop);
    if (const QString failure = startTheSaver(desktop, run); !failure.isEmpty())
        return failure;
    QElapsedTimer sinceKill;
    sinceKill.start();
    desktop.kill();
    if (const QString failure
        = endedWith(run, 1, QStringLiteral("still running with the compositor gone"),
                    GoneBoundMilliseconds);
        !failure.isEmpty())
        return failure;
    qInfo("ended %lld ms after the compositor was killed", sinceKill.elapsed());
    const QByteArray error = run.errorOutput();
    if (!error.endsWith('\n') || error.count('\n') != 1 || error.size() <= 1)
        return QStringLiteral("not one line: ") + QString::fromLocal8Bit(error);
    return {};
}

QString setupDialogSaves(const WaylandDesktop &desktop, DesktopUser &user)
{
    VelmoraRun run(desktop);
    if (const QString failure = startWith(desktop, user, run, QStringLiteral("/C"));
        !failure.isEmpty())
        return failure;
    std::optional<QImage> initial;
    if (!QTest::qWaitFor([&] { return (initial = countBox(desktop)).has_value(); },
                         SoonMilliseconds))
        return QStringLiteral("no dialog: ") + QString::fromLocal8Bit(run.errorOutput());
    // The desktop gives the dialog the keyboard a while after it shows it, and Qt makes its window
    // active a round trip later; keys before that reach no control, and the mnemonics answer none.
    // End shows when the slider took a key, and may be pressed again until it does, as it leaves
    // the count at the top.
    const bool tookEnd = QTest::qWaitFor(
            [&] {
                if (!user.pressKeys({QStringLiteral("End")}))
                    return false;
                return QTest::qWaitFor(
                        [&] {
                            const auto now = countBox(desktop);
                            return now && *now != *initial;
                        },
                        QuietMilliseconds);
            },
            SoonMilliseconds);
    if (!tookEnd)
        return QStringLiteral("the slider took no key: ") + user.lastError();
    // From the top, 15, down to the first count, 10.
    if (!user.pressKeys(QStringList(5, QStringLiteral("Left"))))
        return user.lastError();
    // Back where it began, which shows that every step was taken.
    if (!QTest::qWaitFor([&] { return countBox(desktop) == initial; }, SoonMilliseconds))
        return QStringLiteral("the slider is not back at the first count");
    if (!user.pressKeys(
                {QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("alt+x")}))
        return user.lastError();
    if (const QString failure = endedWithZero(run, QStringLiteral("Save and Exit did not end it"));
        !failure.isEmpty())
        return failure;
    QFile saved(run.settingsFilePath());
    if (!saved.open(QIODevice::ReadOnly))
        return QStringLiteral("no settings file");
    if (const QByteArray text = saved.readAll(); text != SettingsFileText("12"))
        return QStringLiteral("saved: ") + QString::fromLatin1(text);
    return {};
}

QString invalidSwitchShowsTheBox(const WaylandDesktop &desktop, DesktopUser &user)
{
    VelmoraRun run(desktop);
    if (const QString failure = startWith(desktop, user, run, QStringLiteral("/X"));
        !failure.isEmpty())
        return failure;
    if (!run.keepsRunningFor(QuietMilliseconds))
        return QStringLiteral("ended without the box: ")
                + QString::fromLocal8Bit(run.errorOutput());
    // The box's one button has the focus once the desktop and Qt have given it.
    const bool answered = QTest::qWaitFor(
            [&] { return user.pressKeys({QStringLiteral("space")}) && !run.keepsRunningFor(1000); },
            SoonMilliseconds);
    if (!answered)
        return QStringLiteral("no key answered the box: ") + user.lastError();
    return endedWith(run, 2, {});
}
