#pragma once

#include "desktop_user.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

// The user at a virtual display, played by xdotool. Every call runs xdotool once and waits
// for it; a call that fails returns false or nothing, and lastError() tells what xdotool said.
// Where another program takes its input from the display and passes it on (weston on its X11
// backend), each input waits the time it takes that program to do so.
class Xdotool : public DesktopUser
{
public:
    explicit Xdotool(const QString &displayName, int forwardMilliseconds = 0)
        : m_display(displayName)
        , m_forwardMilliseconds(forwardMilliseconds)
    { }

    bool isReady() const override { return true; }
    QString lastError() const override { return m_error; }

    bool moveBy(QPoint distance) override;
    bool moveTo(QPoint place) override;
    bool click(int button = LeftButton) override;
    bool press(int button) override;
    bool release(int button) override;
    // X reports each step as a click of a button of its own.
    bool turnWheel(QPoint steps) override;
    // Key names as xdotool knows them: "a", "Escape", "alt+F4".
    bool pressKeys(const QStringList &chords) override;

    // (-1, -1), which is never on screen, when it cannot be read.
    QPoint pointer();
    // Polls until the pointer is at the place; false when the time runs out first.
    bool waitForPointer(QPoint at, int milliseconds);
    // Mapped windows whose title matches the regular expression.
    QList<quint32> findWindows(const QString &titlePattern);
    // Mapped windows of the process.
    QList<quint32> windowsOf(qint64 pid);
    // Gives the window the keyboard focus and waits until it has it.
    bool focus(quint32 window);
    std::optional<quint32> focusedWindow();

private:
    std::optional<QString> run(const QStringList &arguments);
    bool input(const QStringList &arguments);
    bool button(const QString &action, int button);
    QList<quint32> windowList(const QStringList &arguments);

    QString m_display;
    int m_forwardMilliseconds;
    QString m_error;
};
