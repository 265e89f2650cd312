#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class WaylandDesktop;

// What the window tells of the key A pressed and let go: the keyboard is the window's.
inline const QStringList KeyA {QStringLiteral("key 30 pressed"), QStringLiteral("key 30 released")};

// A teal window of the tests' own client (helpers/velmora_key_recorder) that tells which keys,
// buttons and scrolls reach it: the window a user had open when the saver came. One that
// inhibits idle holds a Wayland idle inhibitor on its surface, as a player does while it plays.
class RecorderWindow
{
public:
    enum class Idle { Allowed, Inhibited };

    explicit RecorderWindow(const WaylandDesktop &desktop, Idle idle = Idle::Allowed);
    ~RecorderWindow();
    RecorderWindow(const RecorderWindow &) = delete;
    RecorderWindow &operator=(const RecorderWindow &) = delete;

    // True once it is shown and has the keyboard focus.
    bool waitForFocus(int milliseconds);
    // True once the compositor has shown it, focused or not.
    bool waitForShown(int milliseconds);
    // What reaches it from now until `lines` lines have come or the time is up, with what came
    // since the last call: "key CODE pressed", "button CODE released", ...
    QStringList waitForInput(int milliseconds, int lines = 1);
    // Of what reaches it from now until the time is up, with what came since the last call, what
    // came while it did not have the keyboard focus: for a window beneath the saver, what reached
    // it where nobody could see. All of it goes to `all`.
    QStringList waitForInputWithoutFocus(int milliseconds, QStringList *all);
    // The window goes, as a player that ends.
    void close();

private:
    void read();

    QProcess m_client;
    QStringList m_lines;
    QStringList m_linesWithoutFocus;
    bool m_focused = false;
    bool m_shown = false;
};
