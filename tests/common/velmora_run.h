#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include "test_user.h"

#include <optional>

class Desktop;

// The real-X test harness: a test builds a VirtualDisplay (its own Xvfb of the size it
// wants), an Xdotool to act as the user, and a VelmoraRun per copy of the program:
//
//     VirtualDisplay display({1024, 768});
//     Xdotool user(display.name());
//     VelmoraRun run(display);
//     run.writeSettings("[Velmora]\r\n5\r\n");         // optional, before start()
//     run.setEnvironmentVariable("VELMORA_TICK_LOG", path);  // optional, before start()
//     run.start({"/S"});
//     user.waitForPointer(display.bottomLeft(), 15000);  // the saver is up
//     surveyDrops(display).mostDrops;                    // drops seen (drop_census.h)
//     user.click();
//     run.waitForExit(15000) && run.exitCode() == 0;
//     run.start({"/C"});                                 // again, once it has ended
//
// To count the drops a saver shows, surveySaver (saver_survey.h) surveys the saver a run
// shows, and starts it afresh when drops that keep covering each other leave it short:
//
//     surveySaver(display, run, 5).mostDrops == 5
//
// MapWatch tells whether a run showed any window; window_manager_requests.h reads a window's
// place and asks it to close as a window manager would. A TestWindow plays the window that a
// screen-saver daemon hands to the saver:
//
//     TestWindow host(display.name(), {100, 100, 400, 300}, qRgb(40, 90, 160));
//     run.setEnvironmentVariable("XSCREENSAVER_WINDOW", host.hexId());
//
// XScreenSaverDaemon runs the real XScreenSaver with the program as its only saver, and
// WindowManager a real window manager and compositor; setup_steps.h starts and works the setup
// dialog wherever a window manager puts it. The Wayland tests build a HeadlessSway instead of
// the VirtualDisplay (tests/wayland/headless_sway.h).
// Each object cleans up after itself.

// One run of the real program on a desktop (a VirtualDisplay, or a HeadlessSway of the Wayland
// tests), from a copy of the built binary (and of the widget module beside it) in a directory of
// its own (the settings file lives beside the executable) and with a runtime directory of its own
// (which holds the instance lock) or else the desktop session's. Two runs made with the same
// runtime directory see each other as instances. The program runs as the session's user, where
// the desktop has one.
//
// The program is started with the desktop's variables (Desktop::programEnvironment) in place of
// any that the test's own environment has. Once it has ended it may be started again, from the
// same copy and with the same runtime directory, so the next run reads the settings file the last
// one saved. A run still going when the object dies is killed.
class VelmoraRun
{
public:
    // The runtime directory is the session's, or created, when none is given.
    explicit VelmoraRun(const Desktop &desktop, const QString &runtimeDirectory = {});
    virtual ~VelmoraRun();
    VelmoraRun(const VelmoraRun &) = delete;
    VelmoraRun &operator=(const VelmoraRun &) = delete;

    // False when the copy or a directory could not be made.
    bool isReady() const { return m_ready; }
    QString programDirectory() const;
    QString runtimeDirectory() const;
    QString settingsFilePath() const;
    // The copy of the widget module, for the setup dialog and the message box, beside the
    // program's.
    QString widgetModulePath() const;
    // Before start(): the program then runs without it.
    bool removeWidgetModule();

    // Before start(): the settings file's whole contents, and variables for the program.
    bool writeSettings(const QByteArray &contents);
    void setEnvironmentVariable(const QString &name, const QString &value);
    void removeEnvironmentVariable(const QString &name);
    // Before start(): the program starts with these signals blocked, as a launcher may hand them
    // down, so that one sent at once waits until the program lets it in.
    void blockSignalsAtStart(const QList<int> &numbers);
    // Before start(): the program starts with these signals ignored, as a shell starts a job
    // in the background and nohup starts its command.
    void ignoreSignalsAtStart(const QList<int> &numbers);
    // Before start(): the program may have no more than this many descriptors open, as under
    // `ulimit -n`.
    void limitDescriptorsAtStart(int count) { m_descriptorLimit = count; }
    // Before start(): the program's address space may not grow beyond this, as under
    // `ulimit -v`.
    void limitAddressSpaceAtStart(qint64 kilobytes) { m_addressSpaceLimit = kilobytes; }
    // Before start(): of Qt's platform plugins the program finds only these (file names in Qt's
    // folder of them, as "libqxcb.so"), as on a system where the others are not installed.
    // The program gets a mount namespace of its own for it, so only root can, and only where
    // the root folder is a mount point (not in a chroot); false otherwise, with `why`.
    bool keepOnlyQtPlatformPlugins(const QStringList &fileNames, QString *why);
    // While it runs, as `prlimit --nofile` does; false when the system refused.
    bool limitDescriptors(int count);
    // Before start(): the program's error output goes to a terminal of the run's own, whose
    // output terminalOutput() reads. False when no terminal could be made.
    bool giveErrorOutputATerminal();
    // Before start(): the standard streams as a launcher may hand them over, all three closed
    // or the error output a pipe whose reader is gone or that nobody empties and is full
    // already. False when the pipe could not be made.
    enum class BadStreams { Closed, BrokenPipe, FullPipe };
    bool giveBadStandardStreams(BadStreams kind);

    // False while the program is still running, or when it did not start.
    bool start(const QStringList &arguments);
    qint64 pid() const { return m_process.processId(); }
    // The copy of the program that start() runs, for launchers that start it themselves.
    QString binaryPath() const { return m_binary; }
    // Sends a POSIX signal to the running program.
    bool signal(int number);
    // SIGSTOP, and true once the kernel has stopped the program within the time.
    bool pause(int milliseconds);
    // True once the program has ended on its own within the time.
    bool waitForExit(int milliseconds);
    // True when the program is still running after the time.
    bool keepsRunningFor(int milliseconds) { return !waitForExit(milliseconds); }
    bool exitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    int exitCode() const { return m_process.exitCode(); }
    // What the program wrote to its error output.
    QByteArray errorOutput() { return m_process.readAllStandardError(); }
    // What has arrived at the terminal since the last call, line ends as the program wrote them.
    QByteArray terminalOutput();

protected:
    // Runs a copy of `binary` through `launcher`, with the copy's path as the launcher's first
    // argument, as Wine runs a Windows program. The copy goes into a folder of that name in the
    // run's directory, when one is given.
    VelmoraRun(const Desktop &desktop, const QString &binary, const QString &launcher,
               const QString &folder);

private:
    VelmoraRun(const Desktop &desktop, const QString &runtimeDirectory, const QString &binary,
               const QString &launcher, const QString &folder);
    void prepareChild();

    QTemporaryDir m_programDirectory;
    QTemporaryDir m_ownRuntimeDirectory;
    QString m_runtimeDirectory;
    QString m_binary;
    QString m_launcher;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QList<int> m_blockedSignals;
    std::optional<TestUser> m_user;
    QList<int> m_ignoredSignals;
    std::optional<int> m_descriptorLimit;
    std::optional<qint64> m_addressSpaceLimit;
    QTemporaryDir m_keptPlatformPlugins;
    QByteArray m_platformPluginFolder;
    QByteArray m_keptPlatformPluginFolder;
    int m_terminal = -1;
    int m_terminalSide = -1;
    std::optional<BadStreams> m_badStreams;
    int m_badErrorOutput = -1;
    int m_fullPipeReader = -1;
    bool m_ready = false;
    bool m_started = false;
};
