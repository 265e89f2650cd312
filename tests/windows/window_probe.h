#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class WineSession;

// A top-level window as Windows itself reports it to the tests' helper program
// (probe/velmora_probe.cpp), run in the same session: what X cannot tell, such as the frame
// that Wine does not draw without a window manager, the owner, and the controls' texts.
struct ProbedWindow
{
    struct Control
    {
        QString className;
        // In the window's client area.
        QRect rect;
        QString text;
    };

    // The outer rectangle, frame and caption included, in screen pixels.
    QRect rect;
    // Where the client area's top-left corner is on the screen.
    QPoint client;
    // Of caption, sysmenu, minimizebox, maximizebox, thickframe, popup, disabled: those the
    // window has.
    QStringList styles;
    quint64 owner = 0;
    quint64 handle = 0;
    QList<Control> controls;

    // The controls of the class, in creation order.
    QList<Control> controlsOf(const QString &className) const;
};

// Waits for the window with the title to be shown; nothing when none is, with the reason in
// `error`.
std::optional<ProbedWindow> probeWindow(WineSession &session, const QString &displayName,
                                        const QString &title, QString *error);

// How many monitors the session's programs are told of; nothing when the probe fails, with the
// reason in `error`.
std::optional<int> probeMonitorCount(WineSession &session, const QString &displayName,
                                     QString *error);
