#pragma once

#include "deadlines.h"
#include "wayland_desktop.h"

#include <QDBusConnection>
#include <QList>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>
#include <QVariant>

#include <optional>

// The GNOME tests' rig: GNOME Shell run headless with virtual monitors, which it places left to
// right in the order given, a GnomeUser to act as the user and a RecorderWindow for the window
// the user had open, as with HeadlessSway:
//
//     HeadlessGnome gnome({{1024, 768}, {800, 600}});
//     GnomeUser user(gnome);
//     VelmoraRun run(gnome);
//     startSaver(gnome, run);       // wayland_steps.h
//
// Like sway, it runs as the unprivileged user of test_user.h when the tests run as root, with a
// home, a runtime directory, a session bus and a system bus of its own (the shell gives up at
// start without a system bus); nothing of it is shared with another test. No Xwayland, no
// gnome-session (so nothing blanks or locks by itself: ScreenSaver's SetActive and Lock do what
// the session would), its settings in memory, animations and the hot corner off, the overview
// that it starts in closed, as on a user's desktop after log-in.
class HeadlessGnome : public WaylandDesktop
{
public:
    // With the screen shield, a stand-in for the display manager answers on the system bus, as
    // the shell offers its lock screen and org.gnome.ScreenSaver only where one does, and where
    // /run/systemd/seats exists, which is then made when missing. No unlock can succeed.
    enum class Shield { Without, With };

    explicit HeadlessGnome(const QList<QSize> &monitors = {{1024, 768}, {800, 600}},
                           Shield shield = Shield::Without);
    ~HeadlessGnome() override;
    HeadlessGnome(const HeadlessGnome &) = delete;
    HeadlessGnome &operator=(const HeadlessGnome &) = delete;

    // False when the shell did not come up; errorString() says why.
    bool isReady() const override { return m_ready; }
    QString errorString() const override { return m_error; }

    // WAYLAND_DISPLAY, the session bus and the session's type, as a GNOME session has them.
    QProcessEnvironment programEnvironment() const override;
    QString sessionRuntimeDirectory() const override;
    std::optional<TestUser> sessionUser() const override { return m_user; }
    QProcessEnvironment clientEnvironment() const override;

    // The monitors, in the order the shell has them.
    QList<Output> outputs() const override;
    QRect layout() const override;
    // The layout, as the screenshots are taken in logical pixels.
    QSize pictureSize() const override;

    // The whole stage through org.gnome.Shell.Screenshot (which the shell grants any caller in
    // its unsafe mode): every monitor in its logical place, what lies outside them black.
    QImage screenshot() const override;
    QImage screenshotWithCursor() const override;

    // The session bus, as the test process's own connection to it.
    QDBusConnection sessionBus() const;
    // Runs JavaScript in the shell (org.gnome.Shell.Eval) and returns its result as JSON text;
    // nothing when it failed, with errorString() saying why.
    std::optional<QString> evaluate(const QString &script,
                                    int milliseconds = SoonMilliseconds) const;
    // Calls a method of org.gnome.ScreenSaver, as the session and the user's tools do; nothing
    // when it failed.
    std::optional<QVariantList> screenSaver(const QString &method,
                                            const QVariantList &arguments = {}) const;

    bool isRunning() const { return m_shell.state() == QProcess::Running; }
    void kill() override;
    // What the shell wrote, for failure messages.
    QString log();

private:
    bool makeDirectories();
    bool startBus(QProcess &bus, const QString &configuration, const QString &name);
    bool startStandIn();
    bool startShell(const QList<QSize> &monitors);
    bool settle();
    bool waitForShield();
    bool waitForBusToDrop(qint64 shell);
    QProcessEnvironment sessionEnvironment() const;
    // As the session's user, with the session's variables; see runAsSessionUser.
    void prepareSessionProcess(QProcess &process, bool ownGroup = false) const;
    void killShellGroup();
    QImage stage(bool cursor) const;

    std::optional<TestUser> m_user;
    QTemporaryDir m_home;
    QProcess m_systemBus;
    QProcess m_sessionBus;
    QProcess m_standIn;
    QProcess m_shell;
    qint64 m_shellGroup = 0;
    QString m_connectionName;
    QByteArray m_log;
    mutable int m_shots = 0;
    bool m_ready = false;
    mutable QString m_error;
};
