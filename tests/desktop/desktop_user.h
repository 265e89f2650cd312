#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

// The user at a test's desktop: a pointer and a keyboard, however the desktop takes injected
// input. Each call returns once the desktop has the input.
class DesktopUser
{
public:
    // Linux input event codes, on every desktop.
    static constexpr int LeftButton = 0x110;
    static constexpr int RightButton = 0x111;
    static constexpr int MiddleButton = 0x112;
    // Moves that are to count singly are spaced, as a hand makes them: Qt and the saver merge
    // motion that queues up.
    static constexpr int MoveSpacingMilliseconds = 150;

    virtual ~DesktopUser() = default;

    // False when the devices did not come up; lastError() says why.
    virtual bool isReady() const = 0;
    virtual QString lastError() const = 0;

    // Relative motion, as a mouse makes it.
    virtual bool moveBy(QPoint distance) = 0;
    // To a place in the outputs' layout.
    virtual bool moveTo(QPoint place) = 0;
    virtual bool click(int button = LeftButton) = 0;
    // Half a click: the button held down, then let go.
    virtual bool press(int button) = 0;
    virtual bool release(int button) = 0;
    // Steps of the wheel across and down (negative: left and up).
    virtual bool turnWheel(QPoint steps) = 0;
    // Each chord pressed and released in turn: "Escape", "alt+x".
    virtual bool pressKeys(const QStringList &chords) = 0;
};
