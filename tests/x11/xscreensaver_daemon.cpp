/*
 * Runs XScreenSaver with a copy of the tested program as its saver and observes when that saver
 * starts and how it ends. The constructor prepares the user, directories and environment; start()
 * then launches the daemon and repeats a harmless command until it is answered. No thread reads
 * the daemon's output: readLog() collects it into m_log whenever a method polls, so a line's time
 * is close only while something is polling. Savers are found through /proc by the path of their
 * executable, and their end is learned from waitpid() or from the log.
 */
#include "xscreensaver_daemon.h"

#include "child_process.h"
#include "virtual_display.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int CommandMilliseconds = 20000;
// Also the rough precision of the log's times while a method polls, since a line is stamped when
// it is read.
constexpr int PollMilliseconds = 5;
constexpr int ExitMilliseconds = 5000;

// One saver, never cycled, blanked only when told; nothing that slows the blanking down.
QByteArray settingsFor(const QString &saver)
{
    // The half-hour timeout keeps idle blanking out of a test. In the last line, \\n writes a
    // backslash and an n, which end the entry inside the programs value, and the \n after it ends
    // the line of the file.
    return "mode: one\n"
           "selected: 0\n"
           "timeout: 0:30:00\n"
           "cycle: 0:00:00\n"
           "lock: False\n"
           "splash: False\n"
           "fade: False\n"
           "unfade: False\n"
           "programs: \"Velmora\" "
            + saver.toLocal8Bit() + " /S \\n\n";
}

} // namespace

// Every early return leaves m_ready false and a reason in m_error, and start() then refuses to
// run.
XScreenSaverDaemon::XScreenSaverDaemon(const VirtualDisplay &display)
    // The other user must reach these, and $TMPDIR may be private.
    : m_home(QStringLiteral("/tmp/velmora-xscreensaver-home-XXXXXX"))
    , m_programDirectory(QStringLiteral("/tmp/velmora-xscreensaver-XXXXXX"))
{
    m_clock.start();
    QString why;
    m_user = TestUser::find(&why);
    if (!m_user) {
        m_error = QStringLiteral("XScreenSaver does not run savers as root, and ") + why;
        return;
    }
    if (!makeDirectories())
        return;
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Only what the daemon and the saver need: in particular nothing of the test's desktop,
    // and no search path through root's own folders.
    m_environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    m_environment.insert(QStringLiteral("HOME"), m_home.path());
    m_environment.insert(QStringLiteral("DISPLAY"), display.name());
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // readLog() reads one channel, so standard error has to be merged into it for its lines to be
    // seen.
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    m_ready = true;
}

XScreenSaverDaemon::~XScreenSaverDaemon()
{
    // In full: a check's own message is cut short.
    if (QTest::currentTestFailed())
        qWarning().noquote() << "XScreenSaver's log:\n" + log();
    // The daemon goes before its savers, since it could otherwise start another one after the
    // search below. When the constructor found no user the daemon never ran, so command(), which
    // needs m_user, is not reached.
    if (m_daemon.state() != QProcess::NotRunning) {
        command(QStringLiteral("-exit"));
        if (!m_daemon.waitForFinished(ExitMilliseconds)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }
    // A saver left behind would keep the program's directory busy.
    for (pid_t saver : saverProcesses()) {
        ::kill(saver, SIGKILL);
        ::waitpid(saver, nullptr, 0);
    }
}

bool XScreenSaverDaemon::makeDirectories()
{
    // Set in advance so that each failing return below leaves a message; cleared once everything
    // has succeeded.
    m_error = QStringLiteral("cannot make the daemon's directories");
    if (!m_home.isValid() || !m_programDirectory.isValid())
        return false;
    const QString runtime = m_home.filePath(QStringLiteral("run"));
    QFile settings(m_home.filePath(QStringLiteral(".xscreensaver")));
    const QByteArray contents = settingsFor(saverBinary());
    if (!QDir().mkdir(runtime) || !settings.open(QIODevice::WriteOnly)
        || settings.write(contents) != contents.size())
        return false;
    // Writes out what QFile still buffers before the file is handled by its path below.
    settings.close();
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const auto everyone
            = owner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // The runtime directory is for its owner alone, as XDG_RUNTIME_DIR requires. QTemporaryDir
    // also creates private directories, so the program's one must be opened before another user
    // can run the copy in it.
    if (!QFile::setPermissions(runtime, owner)
        || !QFile::setPermissions(m_programDirectory.path(), everyone)
        || !QFile::copy(QStringLiteral(VELMORA_BINARY), saverBinary())
        || !QFile::setPermissions(saverBinary(), everyone))
        return false;
    // The program directory is not in this list because the permissions above already let everyone
    // read and enter it.
    for (const QString &path : {m_home.path(), runtime, settings.fileName()}) {
        if (!m_user->take(path))
            return false;
    }
    m_error.clear();
    return true;
}

QString XScreenSaverDaemon::saverBinary() const
{
    return m_programDirectory.filePath(QFileInfo(QStringLiteral(VELMORA_BINARY)).fileName());
}

bool XScreenSaverDaemon::writeSettings(const QByteArray &contents)
{
    // Opening truncates the file, so a second call replaces the settings. Everyone gets read
    // permission because the saver may run as another user.
    QFile file(m_programDirectory.filePath(QStringLiteral("velmora.ini")));
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size()
            && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                   | QFile::ReadOther);
}

// Needs m_user to be set. It returns once the process has started, not when it has ended; the
// caller owns the process and waits for it.
bool XScreenSaverDaemon::runAsUser(QProcess &process, const QString &program,
                                   const QStringList &arguments)
{
    process.setProcessEnvironment(m_environment);
    process.setChildProcessModifier(dieWithTestProcess);
    if (!m_user->isOther()) {
        process.start(program, arguments);
        return process.waitForStarted();
    }
    // setpriv replaces itself with the program, so the process is the daemon itself.
    process.start(findSystemProgram(QStringLiteral("setpriv")),
                  QStringList {QStringLiteral("--reuid=%1").arg(m_user->uid()),
                               QStringLiteral("--regid=%1").arg(m_user->gid()),
                               QStringLiteral("--init-groups"), QStringLiteral("--"), program}
                          + arguments);
    // With setpriv, true means only that setpriv started. If it cannot run the program, that shows
    // later as a failed exit.
    return process.waitForStarted();
}

bool XScreenSaverDaemon::start(int milliseconds)
{
    if (!m_ready
        || !runAsUser(m_daemon, QStringLiteral(XSCREENSAVER_PROGRAM),
                      {QStringLiteral("-no-splash"), QStringLiteral("-verbose")}))
        return false;
    const QDeadlineTimer deadline(milliseconds);
    // The command succeeds only when a daemon answers, which makes it a test of readiness. The
    // deadline is checked between attempts, so a slow command can carry the wait past it.
    while (!command(QStringLiteral("-version"))) {
        if (deadline.hasExpired() || m_daemon.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool XScreenSaverDaemon::command(const QString &argument)
{
    QProcess command;
    if (!runAsUser(command, QStringLiteral(XSCREENSAVER_COMMAND_PROGRAM), {argument}))
        return false;
    // The daemon logs while the command runs; reading it meanwhile times its lines.
    const QDeadlineTimer deadline(CommandMilliseconds);
    // Waits in slices of PollMilliseconds and reads the log between them. The state is checked
    // first because waitForFinished() also returns false for a process that has already finished.
    while (command.state() != QProcess::NotRunning && !command.waitForFinished(PollMilliseconds)
           && !deadline.hasExpired())
        readLog();
    readLog();
    // After a timeout the command is still running, so the result is false and the QProcess
    // destructor kills it.
    return command.state() == QProcess::NotRunning && command.exitStatus() == QProcess::NormalExit
            && command.exitCode() == 0;
}

QList<pid_t> XScreenSaverDaemon::saverProcesses() const
{
    QList<pid_t> found;
    // The kernel names the file by its canonical path.
    const QString binary = QFileInfo(saverBinary()).canonicalFilePath();
    // The path is empty when the copy does not exist. Without this return it would equal the empty
    // target of each process whose exe link cannot be read, and the destructor would kill those.
    if (binary.isEmpty())
        return found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        // Entries such as "self" or "sys" are not numbers and are skipped.
        const pid_t pid = entry.toInt(&number);
        if (number && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry)) == binary)
            found.append(pid);
    }
    return found;
}

std::optional<pid_t> XScreenSaverDaemon::waitForSaver(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    // Looks at least once, even when the time given is 0.
    do {
        readLog();
        const QList<pid_t> savers = saverProcesses();
        if (!savers.isEmpty())
            return savers.first();
        QThread::msleep(PollMilliseconds);
    } while (!deadline.hasExpired());
    return std::nullopt;
}

std::optional<int> XScreenSaverDaemon::waitForSaverExit(pid_t saver, int milliseconds)
{
    // "0: child pid 5477 (/tmp/.../velmora) exited abnormally with status 0", or "...
    // terminated with signal 15", as xscreensaver-gfx reports what it reaped.
    const QRegularExpression reaped(
            QStringLiteral("child pid %1 \\(.*\\) (?:exited .*with status|terminated with "
                           "signal) (\\d+)")
                    .arg(saver));
    // Searches the whole log, so a saver whose end was logged before this call is found too.
    auto loggedStatus = [&]() -> std::optional<int> {
        for (const LogLine &line : std::as_const(m_log)) {
            const QRegularExpressionMatch match = reaped.match(line.text);
            if (match.hasMatch()) {
                const int number = match.captured(1).toInt();
                // Builds the number waitpid() would give, so that callers can use the same macros
                // on either result: status 3 becomes 3 << 8 = 768, for which WEXITSTATUS is 3, and
                // signal 15 stays 15, for which WTERMSIG is 15.
                return line.text.contains(u"signal") ? number : number << 8;
            }
        }
        return std::nullopt;
    };
    const QDeadlineTimer deadline(milliseconds);
    do {
        readLog();
        int status = 0;
        // Gives -1 while the saver is still another process's child and 0 while it is ours but
        // running; both mean to go on polling. Success reaps it, so its status can be had this way
        // just once.
        if (::waitpid(saver, &status, WNOHANG) == saver)
            return status;
        if (const std::optional<int> logged = loggedStatus())
            return logged;
        QThread::msleep(PollMilliseconds);
    } while (!deadline.hasExpired());
    // The report may have arrived during the last sleep.
    readLog();
    return loggedStatus();
}

void XScreenSaverDaemon::readLog()
{
    // Takes in what the pipe holds without waiting: callers poll, so a line is timed close to
    // when it came.
    while (m_daemon.waitForReadyRead(0)) { }
    // An unfinished line stays in the buffer and is stamped when its end has come.
    while (m_daemon.canReadLine())
        m_log.append({clock(), QString::fromLocal8Bit(m_daemon.readLine()).trimmed()});
}

std::optional<qint64> XScreenSaverDaemon::loggedAt(const QString &text)
{
    // Takes in what has arrived but does not wait for more, so a caller expecting a line has to
    // ask repeatedly.
    readLog();
    for (const LogLine &line : std::as_const(m_log)) {
        if (line.text.contains(text))
            return line.at;
    }
    return std::nullopt;
}

QString XScreenSaverDaemon::log()
{
    readLog();
    QStringList lines;
    for (const LogLine &line : std::as_const(m_log))
        lines.append(QStringLiteral("%1 ms: %2").arg(line.at).arg(line.text));
    return lines.join(u'\n');
}
