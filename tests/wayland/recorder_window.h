#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class WaylandDesktop;

// A teal window of the tests' own client (helpers/velmora_key_recorder) that tells which keys
// and buttons reach it: the window a user had open when the saver came.
class RecorderWindow
{
public:
    explicit RecorderWindow(const WaylandDesktop &desktop);
    ~RecorderWindow();
    RecorderWindow(const RecorderWindow &) = delete;
    RecorderWindow &operator=(const RecorderWindow &) = delete;

    // True once it is shown and has the keyboard focus.
    bool waitForFocus(int milliseconds);
    // What reaches it from now until `lines` lines have come or the time is up, with what came
    // since the last call: "key CODE pressed", "button CODE released", ...
    QStringList waitForInput(int milliseconds, int lines = 1);

private:
    void read();

    QProcess m_client;
    QStringList m_lines;
    bool m_focused = false;
};
