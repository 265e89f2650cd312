#pragma once

#include "desktop.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>

// A headless Wayland compositor of the tests' own (sway, KWin), as the rig's clients see it:
// the input client of WaylandUser, the RecorderWindow and the steps of wayland_steps.h work on
// any of them.
class WaylandDesktop : public Desktop
{
public:
    // What the test's own clients (the rig's helpers, screenshot tools) connect with.
    virtual QProcessEnvironment clientEnvironment() const = 0;
    // Readies a process of such a client to start: its environment, and that it dies with the
    // test process. KWin offers its fake input only to clients of the session's own user.
    virtual void prepareClient(QProcess &process) const;
    // The path such a client runs the built program from: its own, or where the client's user
    // can reach it; empty, with a warning that says why, when there is none.
    virtual QString clientProgram(const QString &program) const { return program; }
    // The rectangle that holds every output, in the layout's logical pixels.
    virtual QRect layout() const = 0;
    // The size of screenshot().
    virtual QSize pictureSize() const = 0;
    // screenshot() with the cursor in it, where the compositor shows one.
    virtual QImage screenshotWithCursor() const = 0;

protected:
    // WAYLAND_DISPLAY and the session's type, as a user's session on the socket has them.
    static QProcessEnvironment sessionOnSocket(const QString &socket);
    // The test's own environment on the socket and runtime directory, with no X display.
    static QProcessEnvironment clientOnSocket(const QString &socket, const QString &runtime);
};
