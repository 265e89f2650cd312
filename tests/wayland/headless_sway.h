#pragma once

#include "wlroots_session.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QStringList>

#include <optional>

// The Wayland tests' rig: a test builds a HeadlessSway (its own compositor with the outputs it
// wants), a WaylandUser to act as the user, a RecorderWindow for the window the user had open,
// and a VelmoraRun per copy of the program:
//
//     HeadlessSway sway({{0, 0, 960, 540}, {0, 540, 960, 720}});
//     WaylandUser user(sway);
//     RecorderWindow window(sway);
//     VelmoraRun run(sway);
//     run.start({"/S"});
//     waitForCover(sway);                    // every output black but for the drops
//     user.click();
//     run.waitForExit(15000) && run.exitCode() == 0;
//
// The programs a VelmoraRun starts on it run as its user, as in a user's own session. It has no
// XWayland.
class HeadlessSway : public WlrootsSession
{
public:
    // The outputs' places in the layout, HEADLESS-1 first.
    explicit HeadlessSway(const QList<QRect> &outputs = {{0, 0, 800, 600}});
    // A sway nested in `outer`, whose outputs WL-1, WL-2, ... are windows there that the outer
    // sway places and sizes: closing one takes that output away, which a headless output cannot
    // be. Both run as the same user; the outer one must outlive this one.
    HeadlessSway(const HeadlessSway &outer, int outputs);

    // With SWAYSOCK too, for swaymsg.
    QProcessEnvironment clientEnvironment() const override;

    // Starts a program as the session's own launchers would: as its user, with its variables,
    // and with `folder` first in PATH when one is given. It dies with the test process.
    bool startInSession(QProcess &process, const QString &program, const QStringList &arguments,
                        const QString &folder = {}) const;

    // Adds an output at the place and returns its name; empty on failure.
    QString addOutput(const QRect &place);
    // Takes the output of a nested sway away, as unplugging a monitor does.
    bool removeOutput(const QString &name);
    QList<Output> outputs() const override;
    QRect layout() const override;
    // Gives the output a whole scale: its logical pixels are then that many of its own across.
    bool setScale(const QString &name, int scale);
    // The layout at the largest output scale, as grim takes it.
    QSize pictureSize() const override;

    // Runs swaymsg with the arguments; its output, nothing when it failed.
    std::optional<QByteArray> message(const QStringList &arguments) const;

    // Sends sway a POSIX signal: SIGSTOP stops it as a compositor that hangs a while does.
    bool signal(int number) const;

private:
    bool startSway(const QProcessEnvironment &backend);
    bool cameUp(const QDir &runtime) override;
    bool placeOutput(const QString &name, const QRect &place);

    const HeadlessSway *m_outer = nullptr;
    QString m_ipcSocket;
};
