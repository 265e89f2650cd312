#pragma once

#include "wayland_desktop.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// What the headless wlroots compositors of the tests share: a home and a runtime directory of
// their own, so that their sockets are private to the test, the compositor run as the
// unprivileged user of test_user.h (sway will not run as root) with the pixman renderer and no
// input devices, and screenshots from grim. It dies with the object, and with the test process
// should that crash.
class WlrootsSession : public WaylandDesktop
{
public:
    ~WlrootsSession() override;
    WlrootsSession(const WlrootsSession &) = delete;
    WlrootsSession &operator=(const WlrootsSession &) = delete;

    // False when the compositor or its outputs did not come up; errorString() says why.
    bool isReady() const override { return m_ready; }
    QString errorString() const override { return m_error; }

    // WAYLAND_DISPLAY and the session's type, as a user's session has them.
    QProcessEnvironment programEnvironment() const override;
    QString sessionRuntimeDirectory() const override;
    std::optional<TestUser> sessionUser() const override { return m_user; }
    QProcessEnvironment clientEnvironment() const override;

    // Everything the outputs show, as one picture of the layout. A headless wlroots compositor
    // draws the cursor into the outputs' pixels, so where it shows, this holds it too.
    QImage screenshot() const override;
    // The same with the cursor asked for, as a compositor that shows it apart from the outputs'
    // pixels would otherwise leave it out.
    QImage screenshotWithCursor() const override;

    bool isRunning() const { return m_compositor.state() == QProcess::Running; }
    void kill() override;
    // What the compositor wrote, for failure messages.
    QString log();

protected:
    // `name` for messages; the home is made under /tmp, which the other user can reach. The
    // compositor's user is set before makeDirectories().
    explicit WlrootsSession(const QString &name);

    // The home, its runtime directory and the configuration file in the home, all the user's.
    bool makeDirectories(const QString &configurationName, const QByteArray &configuration);
    // Only what the compositor and its clients need: in particular nothing of the test's
    // desktop, and no search path through root's own folders.
    QProcessEnvironment sessionEnvironment() const;
    // Starts the compositor with the backend's variables and waits until its socket is there
    // and cameUp() agrees.
    bool start(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &backend);
    virtual bool cameUp(const QDir &) { return true; }
    QString homePath(const QString &name) const { return m_home.filePath(name); }
    QString socketName() const { return m_socket; }
    qint64 compositorPid() const { return m_compositor.processId(); }

    const QString m_name;
    std::optional<TestUser> m_user;
    bool m_ready = false;
    QString m_error;

private:
    QImage grim(const QStringList &arguments) const;

    QTemporaryDir m_home;
    QProcess m_compositor;
    QString m_socket;
    QByteArray m_log;
};
