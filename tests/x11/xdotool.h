#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

// The user at a virtual display, played by xdotool. Every call runs xdotool once and waits
// for it; a call that fails returns false or nothing, and lastError() tells what xdotool said.
class Xdotool
{
public:
    explicit Xdotool(const QString &displayName)
        : m_display(displayName)
    { }

    // (-1, -1), which is never on screen, when it cannot be read.
    QPoint pointer();
    // Polls until the pointer is at the place; false when the time runs out first.
    bool waitForPointer(QPoint at, int milliseconds);
    bool movePointer(QPoint to);
    // 1 left, 2 middle, 3 right; 4 to 7 a step of the wheel up, down, left, right.
    bool click(int button = 1);
    // Key names as xdotool knows them: "a", "Escape", "alt+F4".
    bool pressKeys(const QStringList &keys);
    // Mapped windows whose title matches the regular expression.
    QList<quint32> findWindows(const QString &titlePattern);
    // Mapped windows of the process.
    QList<quint32> windowsOf(qint64 pid);
    // Gives the window the keyboard focus and waits until it has it.
    bool focus(quint32 window);
    std::optional<quint32> focusedWindow();

    QString lastError() const { return m_error; }

private:
    std::optional<QString> run(const QStringList &arguments);
    QList<quint32> windowList(const QStringList &arguments);

    QString m_display;
    QString m_error;
};
