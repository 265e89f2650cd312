#pragma once

#include "desktop_user.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

class WaylandDesktop;

// The saver's cases that every desktop shares, each written once. A desktop's tests give their
// rows, build their own desktop and user, and hand both to the case, which returns what went
// wrong, empty when all went as it should. A row's `at` is where the user leaves the pointer, in
// the layout, on an output:
//
//     KWinSession kwin;
//     WaylandUser user(kwin);
//     VERIFY_CASE(clickEnds(kwin, user, row));
#define VERIFY_CASE(failureText) \
    do { \
        const QString failure = (failureText); \
        QVERIFY2(failure.isEmpty(), qPrintable(failure)); \
    } while (false)

// The saver covers every output with black and the drops, as many as the settings say, in the
// drop picture's greys.
struct CoverCase
{
    CoverCase() = default;
    explicit CoverCase(QPoint at, const QByteArray &settings = {}, int drops = 10)
        : at(at)
        , settings(settings)
        , drops(drops)
    { }
    // Where the desktop shows nothing but black before the saver.
    CoverCase &blackBefore()
    {
        colourfulBefore = false;
        return *this;
    }

    QPoint at;
    // The settings file's text; none when empty.
    QByteArray settings;
    int drops = 10;
    // The desktop shows more than black on every output before the saver comes, so that any part
    // left uncovered shows.
    bool colourfulBefore = true;
};
QString coversEveryOutputWithTheDrops(const WaylandDesktop &desktop, DesktopUser &user,
                                      const CoverCase &row);

// Where what the desktop does ends the saver, a window that takes the keyboard or a key of its
// own, the saver has ended within this.
constexpr int EndBoundMilliseconds = 1000;

// A click, a held button or steps of the wheel end the saver, where the pointer is, and reach no
// window beneath it.
struct ClickCase
{
    ClickCase() = default;
    explicit ClickCase(QPoint at, int button = DesktopUser::LeftButton)
        : at(at)
        , button(button)
    { }
    static ClickCase wheelSteps(QPoint at, QPoint steps)
    {
        ClickCase row(at);
        row.wheel = steps;
        return row;
    }
    ClickCase &afterAMove()
    {
        moveFirst = true;
        return *this;
    }
    ClickCase &heldDown()
    {
        held = true;
        return *this;
    }

    QPoint at;
    // A move first, which does not end it.
    bool moveFirst = false;
    int button = DesktopUser::LeftButton;
    // The button held down a while, which must not end it before the release.
    bool held = false;
    // Steps across and down, all at once, in place of the button.
    QPoint wheel;
};
QString clickEnds(const WaylandDesktop &desktop, DesktopUser &user, const ClickCase &row);

// Two moves leave the saver running, the third ends it.
struct ThirdMoveCase
{
    QPoint at;
    // The desktop grants the saver's pointer lock, so that the pointer is where it was once the
    // saver has ended. Only where the desktop shows its cursor apart from the outputs' pixels.
    bool keepsThePointer = false;
};
QString thirdMoveEnds(const WaylandDesktop &desktop, DesktopUser &user, const ThirdMoveCase &row);

// No cursor shows over the saver, before or after a move.
struct HiddenCursorCase
{
    QPoint at;
    bool moved = false;
};
QString hidesTheCursor(const WaylandDesktop &desktop, DesktopUser &user,
                       const HiddenCursorCase &row);

// Keys end nothing and reach no window; once a click has ended the saver, the window has the
// keyboard again.
struct KeysCase
{
    QPoint at;
    QStringList chords;
};
QString keysReachNoWindow(const WaylandDesktop &desktop, DesktopUser &user, const KeysCase &row);

// A chat message or a finished download while the saver runs: what the user types to wake the
// screen must not go to a window they cannot see, and no window may show over part of the saver.
struct LaterWindowCase
{
    // How the desktop answers a window that opens over the saver.
    enum class Answer {
        // It gives the saver the keyboard back, and the saver goes on above the window.
        StaysBeneath,
        // It shows the window above the saver and gives it the keyboard: the saver ends.
        EndsTheSaver,
    };
    QPoint at;
    Answer answer = Answer::StaysBeneath;
};
// `openOther`, where given, opens what comes in place of a window, and returns what went wrong.
QString windowOpenedLater(const WaylandDesktop &desktop, DesktopUser &user,
                          const LaterWindowCase &row,
                          const std::function<QString()> &openOther = {});

// With the compositor gone, the saver ends with status 1 and one line that says why.
QString compositorGoneEndsWithStatusOne(WaylandDesktop &desktop);

// The setup dialog takes the keys: End and Left move the slider, two steps right and Alt+X save
// 12.
QString setupDialogSaves(const WaylandDesktop &desktop, DesktopUser &user);

// An invalid switch shows a box, which one key answers; the program ends with status 2.
QString invalidSwitchShowsTheBox(const WaylandDesktop &desktop, DesktopUser &user);

Q_DECLARE_METATYPE(CoverCase)
Q_DECLARE_METATYPE(ClickCase)
Q_DECLARE_METATYPE(ThirdMoveCase)
Q_DECLARE_METATYPE(HiddenCursorCase)
Q_DECLARE_METATYPE(KeysCase)
Q_DECLARE_METATYPE(LaterWindowCase)
