#pragma once

#include "virtual_display.h"
#include "wayland_desktop.h"
#include "xdotool.h"

#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

// The weston tests' rig: weston 10 on its X11 backend, whose outputs are windows of a private
// Xvfb of the tests' own, side by side as weston lays them out. weston has no layer shell, so
// the saver shows there as a full-screen window on each output. The user is xdotool on that
// Xvfb (weston takes its input from its windows there), and a screenshot is the Xvfb's root.
class WestonSession : public WaylandDesktop
{
public:
    // Of different sizes, the second right of the first.
    WestonSession(QSize first = {800, 600}, QSize second = {640, 480});
    ~WestonSession() override;
    WestonSession(const WestonSession &) = delete;
    WestonSession &operator=(const WestonSession &) = delete;

    bool isReady() const override { return m_ready; }
    QString errorString() const override { return m_error; }
    // The X display that the user's moves, clicks and keys go to.
    QString inputDisplay() const { return m_display.name(); }

    QProcessEnvironment programEnvironment() const override;
    QString sessionRuntimeDirectory() const override;
    QProcessEnvironment clientEnvironment() const override;
    QList<Output> outputs() const override;
    QRect layout() const override;
    QSize pictureSize() const override { return layout().size(); }
    // weston draws its cursor into the outputs' pixels.
    QImage screenshot() const override;
    QImage screenshotWithCursor() const override { return screenshot(); }

    bool isRunning() const { return m_weston.state() == QProcess::Running; }
    void kill() override;
    QString log();

private:
    bool placeSecondOutput();

    VirtualDisplay m_display;
    QTemporaryDir m_home;
    QProcess m_weston;
    QList<QRect> m_outputs;
    QByteArray m_log;
    bool m_ready = false;
    QString m_error;
};

// The user at a WestonSession: xdotool on its X display, each input given the time weston takes to
// pass it on from its windows there.
class WestonUser : public Xdotool
{
public:
    // On a loaded machine.
    static constexpr int ForwardMilliseconds = 100;

    explicit WestonUser(const WestonSession &weston)
        : Xdotool(weston.inputDisplay(), ForwardMilliseconds)
    { }
};
