/*
 * Runs a copy of a program on a virtual display under an environment prepared for the test. Two of
 * the constructors delegate to the third, which makes the copy and sets up the process; start()
 * then launches it, directly or through a launcher, and signal() and waitForExit() act on that
 * same process. A change made with setEnvironmentVariable() reaches a later start(), not a program
 * already running.
 */
#include "velmora_run.h"

#include "virtual_display.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

VelmoraRun::VelmoraRun(const VirtualDisplay &display, const QString &runtimeDirectory)
    : VelmoraRun(display, runtimeDirectory, QStringLiteral(VELMORA_BINARY), QString(), QString())
{ }

VelmoraRun::VelmoraRun(const VirtualDisplay &display, const QString &binary,
                       const QString &launcher, const QString &folder)
    : VelmoraRun(display, QString(), binary, launcher, folder)
{ }

// An empty runtimeDirectory selects the object's own one. The initializer reads
// m_ownRuntimeDirectory, so that member has to be declared before m_runtimeDirectory.
VelmoraRun::VelmoraRun(const VirtualDisplay &display, const QString &runtimeDirectory,
                       const QString &binary, const QString &launcher, const QString &folder)
    : m_runtimeDirectory(runtimeDirectory.isEmpty() ? m_ownRuntimeDirectory.path()
                                                    : runtimeDirectory)
    , m_launcher(launcher)
{
    if (!m_programDirectory.isValid() || !m_ownRuntimeDirectory.isValid())
        return;
    // Qt ignores a runtime directory that others may enter.
    if (!QFile::setPermissions(m_runtimeDirectory,
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return;
    const QDir directory(m_programDirectory.path());
    if (!folder.isEmpty() && !directory.mkdir(folder))
        return;
    // The copy keeps the file name of the original: "/x/velmora" with the folder "a b" becomes "a
    // b/velmora" inside the program directory, and without a folder it lies directly in it.
    m_binary = directory.filePath(folder.isEmpty() ? QFileInfo(binary).fileName()
                                                   : folder + u'/' + QFileInfo(binary).fileName());
    if (!QFile::copy(binary, m_binary))
        return;

    m_environment = QProcessEnvironment::systemEnvironment();
    // Nothing of the desktop the tests run on: no other display, no host window to draw in.
    m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_environment.remove(QStringLiteral("XSCREENSAVER_WINDOW"));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_environment.insert(QStringLiteral("DISPLAY"), display.name());
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDirectory);
    m_process.setProcessEnvironment(m_environment);
    m_process.setProgram(m_launcher.isEmpty() ? m_binary : m_launcher);
    m_process.setChildProcessModifier(dieWithTestProcess);
    // Set last, after the steps above have succeeded, because start() refuses to run without it.
    m_ready = true;
}

VelmoraRun::~VelmoraRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool VelmoraRun::signal(int number)
{
    // The state is checked first because processId() is 0 for a process that is not running, and
    // kill() with 0 would signal the test's own process group.
    return m_process.state() == QProcess::Running
            && ::kill(static_cast<pid_t>(m_process.processId()), number) == 0;
}

QString VelmoraRun::runtimeDirectory() const
{
    return m_runtimeDirectory;
}

QString VelmoraRun::programDirectory() const
{
    return QFileInfo(m_binary).absolutePath();
}

QString VelmoraRun::settingsFilePath() const
{
    return QDir(programDirectory()).filePath(QStringLiteral("velmora.ini"));
}

bool VelmoraRun::writeSettings(const QByteArray &contents)
{
    QFile file(settingsFilePath());
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

void VelmoraRun::setEnvironmentVariable(const QString &name, const QString &value)
{
    // QProcess holds its own copy of the environment, so the changed one has to be handed over
    // again.
    m_environment.insert(name, value);
    m_process.setProcessEnvironment(m_environment);
}

bool VelmoraRun::start(const QStringList &arguments)
{
    if (!m_ready || m_process.state() != QProcess::NotRunning)
        return false;
    // With a launcher, the program becomes its first argument: launcher L and arguments {"/S"} run
    // as L, m_binary, "/S".
    m_process.setArguments(m_launcher.isEmpty() ? arguments : QStringList {m_binary} + arguments);
    m_process.start();
    m_started = m_process.waitForStarted();
    return m_started;
}

bool VelmoraRun::waitForExit(int milliseconds)
{
    // waitForFinished() returns false for a process that has already ended, so a quick exit would
    // look like a timeout. m_started tells that case, which is a success, from a program that
    // failed to start.
    if (m_process.state() == QProcess::NotRunning)
        return m_started;
    return m_process.waitForFinished(milliseconds);
}
