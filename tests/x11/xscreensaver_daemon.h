#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include "test_user.h"

#include <sys/types.h>

#include <optional>

class VirtualDisplay;

// The real XScreenSaver on a virtual display, with a copy of the program as its only saver:
//
//     XScreenSaverDaemon daemon(display);
//     if (!daemon.isReady())
//         QSKIP(qPrintable(daemon.errorString()));      // root, and no user to run it as
//     daemon.writeSettings("[Velmora]\r\n4\r\n");         // optional, before start()
//     daemon.start(15000);
//     daemon.command("-activate");
//     const auto saver = daemon.waitForSaver(15000);    // the process XScreenSaver started
//     daemon.command("-deactivate");
//     daemon.waitForSaverExit(*saver, 1000);            // how it ended
//
// XScreenSaver refuses to run savers as root, so a test run by root runs it as the unprivileged
// user of test_user.h. Whatever the daemon and the saver read lives in
// directories of this object's own that this user can reach: a home with the ~/.xscreensaver,
// a runtime directory and the program directory (a VelmoraRun's is private to its owner).
//
// The daemon dies with the object, which shows the daemon's -verbose log when the test has
// failed. Should the test crash, the daemon goes with the virtual display: the kernel cannot
// take it down with the test, because changing the user cancels that.
class XScreenSaverDaemon
{
public:
    explicit XScreenSaverDaemon(const VirtualDisplay &display);
    ~XScreenSaverDaemon();
    XScreenSaverDaemon(const XScreenSaverDaemon &) = delete;
    XScreenSaverDaemon &operator=(const XScreenSaverDaemon &) = delete;

    // False when there is no user to run it as or a directory could not be made; errorString()
    // says why.
    bool isReady() const { return m_ready; }
    QString errorString() const { return m_error; }
    QString saverBinary() const;
    // Before start(): the settings file's whole contents, beside the saver's copy.
    bool writeSettings(const QByteArray &contents);

    // Starts the daemon and waits until it answers commands.
    bool start(int milliseconds);
    // Runs xscreensaver-command with the argument ("-activate", "-deactivate") and waits for it.
    bool command(const QString &argument);

    // The process, running the program's copy, that the daemon started; nothing when none
    // appears within the time.
    std::optional<pid_t> waitForSaver(int milliseconds);
    // The wait status of that process once it has ended. xscreensaver-gfx, which starts the
    // saver, exits soon after it has sent it SIGTERM; an orphan then comes to the test process,
    // which this object made a child subreaper, and its status can be read. A saver that ends
    // first is reaped by xscreensaver-gfx, which logs its status. Nothing when neither has
    // happened within the time.
    std::optional<int> waitForSaverExit(pid_t saver, int milliseconds);

    // Milliseconds since the object was made, the clock of loggedAt().
    qint64 clock() const { return m_clock.elapsed(); }
    // When the daemon's first -verbose line holding the text came; nothing when none has.
    std::optional<qint64> loggedAt(const QString &text);
    // Everything the daemon wrote so far, each line with the time it was read.
    QString log();

private:
    struct LogLine
    {
        qint64 at;
        QString text;
    };

    bool makeDirectories();
    bool runAsUser(QProcess &process, const QString &program, const QStringList &arguments);
    void readLog();
    QList<pid_t> saverProcesses() const;

    QElapsedTimer m_clock;
    std::optional<TestUser> m_user;
    QTemporaryDir m_home;
    QTemporaryDir m_programDirectory;
    QProcessEnvironment m_environment;
    QProcess m_daemon;
    QList<LogLine> m_log;
    bool m_ready = false;
    QString m_error;
};
