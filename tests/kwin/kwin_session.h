#pragma once

#include "wayland_desktop.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// The KWin tests' rig: KWin 5.27, Plasma's compositor, on its virtual backend with outputs of
// its own and a session bus of its own, as a user's Plasma session has them (without Plasma's
// shell). The rig's WaylandUser, RecorderWindow and steps (tests/wayland/) work on it as on
// sway:
//
//     KWinSession kwin;                     // Virtual-0 at 1, Virtual-1 right of it at 2
//     WaylandUser user(kwin);               // KWin's fake input
//     RecorderWindow window(kwin);
//     VelmoraRun run(kwin);
//     startSaver(kwin, run);
//     user.click();
//
// Screenshots come from KWin's ScreenShot2 over the session bus. As root, KWin, its bus and the
// programs started on it run as the unprivileged user of test_user.h, as in a user's session.
// Everything dies with the object, and with the test process should that crash.
class KWinSession : public WaylandDesktop
{
public:
    struct Options
    {
        // Every virtual output has this size in its own pixels.
        QSize outputSize {1024, 768};
        // Of the second output, right of the first, which it makes smaller in the layout; 1
        // leaves it alone.
        double secondScale = 2;
        // KWin's screen locker, which locks on org.freedesktop.ScreenSaver.Lock.
        bool screenLocker = false;
    };

    KWinSession();
    explicit KWinSession(const Options &options);
    ~KWinSession() override;
    KWinSession(const KWinSession &) = delete;
    KWinSession &operator=(const KWinSession &) = delete;

    // False when KWin or its outputs did not come up; errorString() says why.
    bool isReady() const override { return m_ready; }
    QString errorString() const override { return m_error; }

    // WAYLAND_DISPLAY, the session bus and the session's type and desktop, as Plasma sets them.
    QProcessEnvironment programEnvironment() const override;
    QString sessionRuntimeDirectory() const override;
    std::optional<TestUser> sessionUser() const override { return m_user; }
    QProcessEnvironment clientEnvironment() const override;
    // As the session's user.
    void prepareClient(QProcess &process) const override;
    QString clientProgram(const QString &program) const override;

    // Virtual-0 first.
    QList<Output> outputs() const override;
    QRect layout() const override;
    // Gives the output a scale, a fraction too; true once KWin shows it so.
    bool setScale(const QString &name, double scale);

    // The layout in logical pixels, each output's pixels taken to them whole, without blending.
    QSize pictureSize() const override;
    QImage screenshot() const override;
    QImage screenshotWithCursor() const override;
    // One output in its own pixels.
    QImage outputScreenshot(const QString &name) const;

    // Calls a method on the session bus as the session's user, as qdbus would; true when it
    // answered without an error.
    bool callSessionBus(const QString &service, const QString &path, const QString &method) const;

    bool isRunning() const { return m_kwin.state() == QProcess::Running; }
    void kill() override;
    // What KWin wrote, for failure messages.
    QString log();

private:
    bool makeHome();
    bool startBus();
    bool startKWin(const Options &options);
    QProcessEnvironment sessionEnvironment() const;
    std::optional<QByteArray> runHelper(const QString &program, const QStringList &arguments) const;
    QList<Output> parseOutputs(const QByteArray &listing) const;
    QImage shot(const QStringList &arguments) const;
    QImage layoutShot(bool withCursor) const;

    std::optional<TestUser> m_user;
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_kwin;
    QString m_busAddress;
    QByteArray m_log;
    bool m_ready = false;
    QString m_error;
};
