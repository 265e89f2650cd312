/*
 * Runs a copy of the program, or a launcher given that copy, on a private desktop and in
 * conditions the test chooses. The constructor copies the program and builds its environment; the
 * setters then mostly just store what prepareChild applies in the child between fork and exec, so
 * they must be called before start. Afterwards the test can signal, pause or limit the running
 * process, wait for its end and read what it wrote to the terminal. The destructor kills what
 * still runs and closes the descriptors held for it.
 */
#include "velmora_run.h"

#include "child_process.h"
#include "desktop.h"
#include "live_processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An explicit folder wins over the session's; when both are empty, the constructor falls back on a
// folder of this run's own.
QString givenOrSessionRuntimeDirectory(const Desktop &desktop, const QString &given)
{
    return given.isEmpty() ? desktop.sessionRuntimeDirectory() : given;
}

// In a child: a mount namespace of its own in which `kept` stands over `hidden`; 0, or why not.
int hideFolder(const char *kept, const char *hidden)
{
    // The mounts are made private before the bind: where the root is shared, as on many systems,
    // the new mount would otherwise spread to the namespace the tests run in.
    if (::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount(kept, hidden, nullptr, MS_BIND, nullptr) != 0)
        return errno;
    return 0;
}

} // namespace

VelmoraRun::VelmoraRun(const Desktop &desktop, const QString &runtimeDirectory)
    : VelmoraRun(desktop, runtimeDirectory, QStringLiteral(VELMORA_BINARY), QString(), QString())
{
    // The setup dialog and the message box come from the module beside the program.
    m_ready = m_ready && QFile::copy(QStringLiteral(VELMORA_WIDGETS_MODULE), widgetModulePath());
}

VelmoraRun::VelmoraRun(const Desktop &desktop, const QString &binary, const QString &launcher,
                       const QString &folder)
    : VelmoraRun(desktop, QString(), binary, launcher, folder)
{ }

// The other constructors end up here. Each early return leaves m_ready unset, and start then
// refuses to run anything.
VelmoraRun::VelmoraRun(const Desktop &desktop, const QString &runtimeDirectory,
                       const QString &binary, const QString &launcher, const QString &folder)
    // Another user must reach the program's copy, and $TMPDIR may be private.
    : m_programDirectory(desktop.sessionUser() ? QStringLiteral("/tmp/velmora-run-XXXXXX")
                                               : QString())
    , m_runtimeDirectory(givenOrSessionRuntimeDirectory(desktop, runtimeDirectory).isEmpty()
                                 ? m_ownRuntimeDirectory.path()
                                 : givenOrSessionRuntimeDirectory(desktop, runtimeDirectory))
    , m_launcher(launcher)
    , m_user(desktop.sessionUser())
{
    if (!m_programDirectory.isValid() || !m_ownRuntimeDirectory.isValid())
        return;
    // Qt ignores a runtime directory that others may enter.
    if (m_runtimeDirectory == m_ownRuntimeDirectory.path()
        && !QFile::setPermissions(m_runtimeDirectory,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return;
    const QDir directory(m_programDirectory.path());
    if (!folder.isEmpty() && !directory.mkdir(folder))
        return;
    // With the folder "a", a binary /x/b is copied to a/b in the program directory; without one,
    // straight to b.
    m_binary = directory.filePath(folder.isEmpty() ? QFileInfo(binary).fileName()
                                                   : folder + u'/' + QFileInfo(binary).fileName());
    if (!QFile::copy(binary, m_binary))
        return;
    // The session's user saves the settings beside the copy.
    if (m_user && (!m_user->take(directory.path()) || !m_user->take(m_binary)))
        return;

    m_environment = QProcessEnvironment::systemEnvironment();
    // Nothing of the desktop the tests run on: no other display, no host window to draw in.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XSCREENSAVER_WINDOW", "QT_QPA_PLATFORM",
                             "XDG_SESSION_TYPE"})
        m_environment.remove(QString::fromLatin1(name));
    // Inserted after the removal above, so that the display variables left are the private
    // desktop's; the runtime directory comes last and overrides one the desktop may have set.
    const QProcessEnvironment own = desktop.programEnvironment();
    for (const QString &name : own.keys())
        m_environment.insert(name, own.value(name));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDirectory);
    m_process.setProcessEnvironment(m_environment);
    m_process.setProgram(m_launcher.isEmpty() ? m_binary : m_launcher);
    // The modifier reads the members when the child starts, so what is set between construction
    // and start still takes effect.
    m_process.setChildProcessModifier([this] { prepareChild(); });
    m_ready = true;
}

VelmoraRun::~VelmoraRun()
{
    // SIGKILL also ends a program that pause has stopped, which could not react to a gentler
    // signal.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
    if (m_terminal >= 0) {
        ::close(m_terminal);
        ::close(m_terminalSide);
    }
    for (int descriptor : {m_badErrorOutput, m_fullPipeReader}) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

// In the child, between fork and exec: only what is safe there.
void VelmoraRun::prepareChild()
{
    // Before the user changes: only root may mount.
    if (!m_keptPlatformPluginFolder.isEmpty()
        && hideFolder(m_keptPlatformPluginFolder.constData(), m_platformPluginFolder.constData())
                != 0)
        ::_exit(127);
    if (m_user && !m_user->enter())
        ::_exit(127);
    dieWithTestProcess();
    // The signal mask outlives exec, so the program starts with these signals blocked.
    if (!m_blockedSignals.isEmpty()) {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int number : std::as_const(m_blockedSignals))
            sigaddset(&blocked, number);
        ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    }
    // Ignored signals stay ignored across exec, whereas handlers would be reset.
    for (int number : std::as_const(m_ignoredSignals))
        ::signal(number, SIG_IGN);
    // The descriptors are marked to close at exec rather than closed here, since the dup2 calls
    // below still need the terminal and the pipe.
    if (m_descriptorLimit) {
        // Whatever the test runner left open would count against the limit: the program gets
        // its three standard streams alone.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        // The hard limit is lowered with the soft one, so an unprivileged program cannot raise it
        // again.
        const rlimit limit = {rlim_t(*m_descriptorLimit), rlim_t(*m_descriptorLimit)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(127);
    }
    if (m_addressSpaceLimit) {
        // The limit is given in KiB: 1000 becomes 1024000 bytes.
        const rlim_t bytes = rlim_t(*m_addressSpaceLimit) * 1024;
        const rlimit limit = {bytes, bytes};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(127);
    }
    // The duplicate does not inherit close-on-exec, so it reaches the program although the
    // original closes.
    if (m_terminalSide >= 0)
        ::dup2(m_terminalSide, STDERR_FILENO);
    // Comes after the terminal, so bad streams win when a test asks for both.
    if (m_badStreams == BadStreams::Closed) {
        for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            ::close(stream);
    } else if (m_badStreams) {
        ::dup2(m_badErrorOutput, STDERR_FILENO);
    }
}

// On success this only stores the two folders; each start then mounts the one over the other in
// prepareChild, so the test process itself keeps seeing all of Qt's plugins.
bool VelmoraRun::keepOnlyQtPlatformPlugins(const QStringList &fileNames, QString *why)
{
    *why = QStringLiteral("hiding Qt's plugins from the program takes root");
    if (::geteuid() != 0 || !m_keptPlatformPlugins.isValid())
        return false;
    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath)
                       + QStringLiteral("/platforms"));
    // Copies, since links would lead into the folder that the copies hide.
    for (const QString &name : fileNames) {
        if (!QFile::copy(plugins.filePath(name), QDir(m_keptPlatformPlugins.path()).filePath(name)))
            return false;
    }
    // The program's user must reach them.
    if (!QFile::setPermissions(m_keptPlatformPlugins.path(),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                       | QFile::ReadOther | QFile::ExeOther))
        return false;
    // Encoded here because the child must not allocate memory between fork and exec; it only reads
    // the finished bytes.
    const QByteArray hidden = QFile::encodeName(plugins.path());
    const QByteArray kept = QFile::encodeName(m_keptPlatformPlugins.path());
    // Tried first in a child of its own, since where it fails the program would only end with
    // the child's status.
    const pid_t child = ::fork();
    // The exit status carries the error number to the parent, 0 meaning that the mount worked.
    if (child == 0)
        ::_exit(hideFolder(kept.constData(), hidden.constData()));
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        *why = QStringLiteral("no child could try a mount namespace of its own");
        return false;
    }
    if (const int error = WEXITSTATUS(status); error != 0) {
        *why = QStringLiteral("the program cannot have a mount namespace of its own here (%1; "
                              "a root folder that is not a mount point, as in a chroot, "
                              "gives \"Invalid argument\")")
                       .arg(QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    // Set only after the trial succeeded; a kept folder that is not empty is what makes
    // prepareChild mount.
    m_platformPluginFolder = hidden;
    m_keptPlatformPluginFolder = kept;
    why->clear();
    return true;
}

// The state is checked first because the process id is 0 when nothing runs, and kill with 0 would
// signal the test's own process group.
bool VelmoraRun::signal(int number)
{
    return m_process.state() == QProcess::Running
            && ::kill(static_cast<pid_t>(m_process.processId()), number) == 0;
}

bool VelmoraRun::limitDescriptors(int count)
{
    // Soft and hard limit alike. Descriptors the program already has open beyond the count stay
    // open; only new ones fail. The state check matters here too, since prlimit takes the id 0 for
    // the caller.
    const rlimit limit = {rlim_t(count), rlim_t(count)};
    return m_process.state() == QProcess::Running
            && ::prlimit(static_cast<pid_t>(m_process.processId()), RLIMIT_NOFILE, &limit, nullptr)
            == 0;
}

bool VelmoraRun::pause(int milliseconds)
{
    // Sending the signal does not mean that the process has stopped yet, so success is reported
    // only once the kernel shows it.
    return signal(SIGSTOP) && waitForStopped(m_process.processId(), milliseconds);
}

QString VelmoraRun::runtimeDirectory() const
{
    return m_runtimeDirectory;
}

QString VelmoraRun::programDirectory() const
{
    // Taken from the copy's path, so it includes the subfolder when the constructor was given one.
    return QFileInfo(m_binary).absolutePath();
}

QString VelmoraRun::widgetModulePath() const
{
    return QDir(programDirectory())
            .filePath(QFileInfo(QStringLiteral(VELMORA_WIDGETS_MODULE)).fileName());
}

bool VelmoraRun::removeWidgetModule()
{
    // False as well when no module was there, as after the constructor that takes a binary and a
    // launcher, which copies none.
    return QFile::remove(widgetModulePath());
}

QString VelmoraRun::settingsFilePath() const
{
    return QDir(programDirectory()).filePath(QStringLiteral("velmora.ini"));
}

bool VelmoraRun::writeSettings(const QByteArray &contents)
{
    QFile file(settingsFilePath());
    // Opening for writing alone empties an existing file, so the contents replace the old
    // settings. The file belongs to the test's user at first and is handed to the session's, who
    // could not save to it otherwise.
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size()
            && (!m_user || m_user->take(settingsFilePath()));
}

void VelmoraRun::setEnvironmentVariable(const QString &name, const QString &value)
{
    m_environment.insert(name, value);
    // QProcess holds its own copy of the environment, so each change must be handed over again; a
    // program already running does not see it.
    m_process.setProcessEnvironment(m_environment);
}

void VelmoraRun::removeEnvironmentVariable(const QString &name)
{
    m_environment.remove(name);
    m_process.setProcessEnvironment(m_environment);
}

void VelmoraRun::blockSignalsAtStart(const QList<int> &numbers)
{
    // Replaces an earlier list instead of adding to it.
    m_blockedSignals = numbers;
}

void VelmoraRun::ignoreSignalsAtStart(const QList<int> &numbers)
{
    m_ignoredSignals = numbers;
}

bool VelmoraRun::giveErrorOutputATerminal()
{
    if (m_terminal >= 0)
        return true;
    // O_NOCTTY keeps the terminal from becoming the test process's controlling one.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0)
        return false;
    // The other side can be opened only after it has been granted and unlocked, so its name is
    // asked for last.
    const char *sideName
            = ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0 ? ::ptsname(terminal) : nullptr;
    // Held open here as well, so that what the program wrote stays readable after it ends.
    const int side = sideName ? ::open(sideName, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (side < 0) {
        ::close(terminal);
        return false;
    }
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    // Stored only when both sides are open, so after a failure the members are unchanged and a
    // later call can try again.
    m_terminal = terminal;
    m_terminalSide = side;
    return true;
}

bool VelmoraRun::giveBadStandardStreams(BadStreams kind)
{
    m_badStreams = kind;
    // Closed streams need no pipe, since prepareChild closes them itself.
    if (kind == BadStreams::Closed || m_badErrorOutput >= 0)
        return true;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    m_badErrorOutput = ends[1];
    // With no reader left, the program's writes fail with EPIPE, or SIGPIPE ends it if it neither
    // ignores nor blocks that signal.
    if (kind == BadStreams::BrokenPipe) {
        ::close(ends[0]);
        return true;
    }
    // The reader stays open but is never read from: closing it would turn the full pipe into a
    // broken one.
    m_fullPipeReader = ends[0];
    // Filled without waiting, then blocking again: the program must not find it non-blocking.
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    static const char filling[4096] = {};
    // A write of 4096 bytes to a pipe goes in whole or not at all, so the single bytes after it
    // fill whatever room is left.
    while (::write(ends[1], filling, sizeof filling) > 0) { }
    while (::write(ends[1], filling, 1) > 0) { }
    // Read before the next system call can change errno; an error other than EAGAIN means that the
    // filling stopped for another reason.
    const bool full = errno == EAGAIN;
    ::fcntl(ends[1], F_SETFL, 0);
    return full;
}

QByteArray VelmoraRun::terminalOutput()
{
    QByteArray output;
    char buffer[4096];
    ssize_t count;
    // The terminal was made non-blocking, so the loop ends once nothing more is waiting. Each call
    // returns only what came since the last; without a terminal the result is empty.
    while (m_terminal >= 0 && (count = ::read(m_terminal, buffer, sizeof buffer)) > 0)
        output.append(buffer, count);
    return output;
}

bool VelmoraRun::start(const QStringList &arguments)
{
    if (!m_ready || m_process.state() != QProcess::NotRunning)
        return false;
    // A launcher gets the program's copy as its first argument and the test's arguments after it.
    m_process.setArguments(m_launcher.isEmpty() ? arguments : QStringList {m_binary} + arguments);
    m_process.start();
    m_started = m_process.waitForStarted();
    return m_started;
}

bool VelmoraRun::waitForExit(int milliseconds)
{
    // A program that ended before this call counts as exited, for which waitForFinished would
    // return false; one that never started does not.
    if (m_process.state() == QProcess::NotRunning)
        return m_started;
    return m_process.waitForFinished(milliseconds);
}
