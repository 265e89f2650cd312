/*
 * Gives a test a Wine prefix of its own, copied from a template, and runs programs in it to the
 * end. The constructor makes the copy, run() starts a program with the variables from
 * environment(), and end() stops the prefix's server. Because run() and end() use the same
 * variables, they reach the same server and registry.
 */
#include "wine_session.h"

#include "child_process.h"
#include "virtual_display.h"

#include <QFileInfo>
#include <QProcess>

namespace {

constexpr int RunMilliseconds = 60000;

} // namespace

WineSession::WineSession()
    : m_prefix(m_directory.filePath(QStringLiteral("prefix")))
{
    if (!m_directory.isValid()) {
        m_error = QStringLiteral("no temporary directory: ") + m_directory.errorString();
        return;
    }
    // The template is a link that the next run of the tests may turn to a new prefix; the one it
    // leads to now stays whole.
    const QString made = QFileInfo(QStringLiteral(WINE_PREFIX_TEMPLATE)).canonicalFilePath();
    // With "-a" the copy keeps links, permissions and times. If the template is missing, its
    // canonical path is empty and cp fails, which ends in the error below.
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), made, m_prefix});
    if (!copy.waitForFinished(RunMilliseconds) || copy.exitCode() != 0) {
        m_error = QStringLiteral("cannot copy the Wine prefix %1: %2")
                          .arg(QStringLiteral(WINE_PREFIX_TEMPLATE),
                               QString::fromLocal8Bit(copy.readAllStandardError()));
        return;
    }
    m_ready = true;
}

WineSession::~WineSession()
{
    // The server is stopped before the members are destroyed, so it no longer uses the prefix when
    // the temporary directory goes.
    end();
}

QProcessEnvironment WineSession::environment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("WINEPREFIX"), m_prefix);
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // Switches off Wine's .NET and HTML components, so that a prefix without them does not offer
    // to install them.
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    // Wine reads Unix file names in the locale's character set, and the tests name folders in
    // UTF-8 whatever locale, if any, the run was started with.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

std::optional<QByteArray> WineSession::run(const QStringList &arguments, const QString &displayName)
{
    QProcess program;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    // The tests' own display is taken out first: without a display name the program gets none,
    // instead of opening windows on the desktop in use.
    variables.remove(QStringLiteral("DISPLAY"));
    if (!displayName.isEmpty())
        variables.insert(QStringLiteral("DISPLAY"), displayName);
    // Inserted last, so the session's values win over variables of the same name from outside.
    variables.insert(environment());
    program.setProcessEnvironment(variables);
    program.setChildProcessModifier(dieWithTestProcess);
    program.start(QStringLiteral(WINE_PROGRAM), arguments);
    // A timeout, a crash and a status other than 0 all count as failure, and the message below
    // tells them apart.
    if (!program.waitForFinished(RunMilliseconds) || program.exitStatus() != QProcess::NormalExit
        || program.exitCode() != 0) {
        m_error = QStringLiteral("wine %1 failed (%2): %3")
                          .arg(arguments.join(u' '),
                               program.state() != QProcess::NotRunning
                                       ? QStringLiteral("still running")
                                       : program.exitStatus() != QProcess::NormalExit
                                       ? QStringLiteral("crashed")
                                       : QStringLiteral("status %1").arg(program.exitCode()),
                               QString::fromLocal8Bit(program.readAllStandardError()));
        return std::nullopt;
    }
    return program.readAllStandardOutput();
}

bool WineSession::setDpi(int dpi, const QString &displayName)
{
    // "/f" overwrites an existing value without asking; otherwise reg would wait for an answer
    // that nobody gives.
    return run({QStringLiteral("reg"), QStringLiteral("add"),
                QStringLiteral("HKCU\\Control Panel\\Desktop"), QStringLiteral("/v"),
                QStringLiteral("LogPixels"), QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
                QStringLiteral("/d"), QString::number(dpi), QStringLiteral("/f")},
               displayName)
            .has_value();
}

void WineSession::end()
{
    // Without a finished copy there is no prefix whose server could be running.
    if (!m_ready)
        return;
    QProcess server;
    server.setProcessEnvironment(environment());
    // The server is chosen by WINEPREFIX, so the kill ends this session's programs and leaves
    // other prefixes alone.
    server.start(QStringLiteral(WINESERVER_PROGRAM), {QStringLiteral("--kill")});
    server.waitForFinished(RunMilliseconds);
}
