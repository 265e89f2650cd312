#pragma once

#include "wayland_desktop.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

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
// sway refuses to run as root, so as root it runs as the unprivileged user of test_user.h, and
// so do the programs a VelmoraRun starts on it, as in a user's own session. It has a home and a
// runtime directory of its own, so its sockets are private to the test, and it has no input
// devices and no XWayland. It dies with the object, and with the test process should that crash.
class HeadlessSway : public WaylandDesktop
{
public:
    // The outputs' places in the layout, HEADLESS-1 first.
    explicit HeadlessSway(const QList<QRect> &outputs = {{0, 0, 800, 600}});
    // A sway nested in `outer`, whose outputs WL-1, WL-2, ... are windows there that the outer
    // sway places and sizes: closing one takes that output away, which a headless output cannot
    // be. Both run as the same user; the outer one must outlive this one.
    HeadlessSway(const HeadlessSway &outer, int outputs);
    ~HeadlessSway() override;
    HeadlessSway(const HeadlessSway &) = delete;
    HeadlessSway &operator=(const HeadlessSway &) = delete;

    // False when sway or its outputs did not come up; errorString() says why.
    bool isReady() const override { return m_ready; }
    QString errorString() const override { return m_error; }

    // WAYLAND_DISPLAY and the session's type, as a user's sway session has them.
    QProcessEnvironment programEnvironment() const override;
    QString sessionRuntimeDirectory() const override;
    std::optional<TestUser> sessionUser() const override { return m_user; }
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

    // Everything the outputs show, as one picture of the layout. Headless sway draws the cursor
    // into the outputs' pixels, so where it shows, this holds it too.
    QImage screenshot() const override;
    // The same with the cursor asked for, as a compositor that shows it apart from the outputs'
    // pixels would otherwise leave it out.
    QImage screenshotWithCursor() const override;

    // Runs swaymsg with the arguments; its output, nothing when it failed.
    std::optional<QByteArray> message(const QStringList &arguments) const;

    bool isRunning() const { return m_sway.state() == QProcess::Running; }
    void kill() override;
    // Sends sway a POSIX signal: SIGSTOP stops it as a compositor that hangs a while does.
    bool signal(int number) const;
    // What sway wrote, for failure messages.
    QString log();

private:
    bool makeDirectories();
    bool start(const QProcessEnvironment &backend);
    QProcessEnvironment sessionEnvironment() const;
    bool placeOutput(const QString &name, const QRect &place);
    QImage grim(const QStringList &arguments) const;

    const HeadlessSway *m_outer = nullptr;
    std::optional<TestUser> m_user;
    QTemporaryDir m_home;
    QProcess m_sway;
    QString m_socket;
    QString m_ipcSocket;
    QByteArray m_log;
    bool m_ready = false;
    QString m_error;
};
