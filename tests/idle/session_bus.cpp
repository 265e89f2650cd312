/*
 * Gives tests private D-Bus daemons and programs that talk on them. SessionBus and SystemBus start
 * a daemon and keep its address; a failed start leaves the address empty and logs a warning, so
 * callers check address() first. gdbusCall makes one call with a fresh process, while DbusCaller
 * keeps a helper running and exchanges lines with it over its standard input and output. The bus
 * object has to outlive its callers, as its destructor kills the daemon.
 */
#include "session_bus.h"

#include "child_process.h"
#include "deadlines.h"
#include "desktop.h"
#include "session_process.h"

#include <QDeadlineTimer>
#include <QFile>

#include <unistd.h>

SessionBus::SessionBus()
{
    // Set up before startBus launches the daemon, and with no other user named.
    runAsSessionUser(m_daemon, std::nullopt);
    QString error;
    m_address = startBus(m_daemon, {QStringLiteral("--session")}, &error).value_or(QString());
    if (m_address.isEmpty())
        qWarning("%s", qPrintable(error));
}

SessionBus::~SessionBus()
{
    m_daemon.kill();
    m_daemon.waitForFinished();
}

SystemBus::SystemBus()
{
    // Without a folder there is no place for the socket: no daemon is started and the address
    // stays empty.
    if (!m_folder.isValid())
        return;
    // The socket's folder, for the other users too.
    QFile::setPermissions(m_folder.path(),
                          QFile::permissions(m_folder.path()) | QFile::ExeOther | QFile::ExeGroup);
    runAsSessionUser(m_daemon, std::nullopt);
    QString error;
    // Given unix:dir=, the daemon picks the socket's name in that folder itself, so the address to
    // use is the one startBus returns.
    m_address = startBus(m_daemon,
                         {QStringLiteral("--config-file=" VELMORA_SYSTEM_BUS_POLICY),
                          QStringLiteral("--address=unix:dir=") + m_folder.path()},
                         &error)
                        .value_or(QString());
    if (m_address.isEmpty())
        qWarning("%s", qPrintable(error));
}

SystemBus::~SystemBus()
{
    m_daemon.kill();
    m_daemon.waitForFinished();
}

QByteArray gdbusCall(const SessionBus &bus, const QString &destination, const QString &path,
                     const QString &method, const QStringList &arguments)
{
    QProcess gdbus;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces the address inherited from the test's environment, so that --session means the
    // given bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    gdbus.setProcessEnvironment(environment);
    gdbus.setChildProcessModifier(dieWithTestProcess);
    gdbus.start(QStringLiteral("gdbus"),
                QStringList {QStringLiteral("call"), QStringLiteral("--session"),
                             QStringLiteral("--timeout"), QStringLiteral("5"),
                             QStringLiteral("--dest"), destination, QStringLiteral("--object-path"),
                             path, QStringLiteral("--method"), method}
                        + arguments);
    // Taken when gdbus itself does not end in time, whatever its own limit of 5 seconds.
    if (!gdbus.waitForFinished(SoonMilliseconds))
        return "no answer";
    if (gdbus.exitCode() == 0)
        return gdbus.readAllStandardOutput().trimmed();
    // "Error: GDBus.Error:org.freedesktop.DBus.Error.NotSupported: the message"
    const QByteArray said = gdbus.readAllStandardError();
    const qsizetype start = said.indexOf("GDBus.Error:");
    // A failure that carries no D-Bus error name is given back whole.
    if (start < 0)
        return "error " + said.trimmed();
    const qsizetype name = start + 12;
    // The 12 skips "GDBus.Error:", and the name runs to the next colon, so the line above gives
    // "error org.freedesktop.DBus.Error.NotSupported".
    return "error " + said.mid(name, said.indexOf(':', name) - name);
}

DbusCaller::DbusCaller(const SessionBus &bus, const QString &program, const QStringList &arguments)
    : DbusCaller(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address(), std::nullopt, program,
                 arguments)
{ }

DbusCaller::DbusCaller(const SystemBus &bus, const QString &program, const QStringList &arguments)
    : DbusCaller(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address(), std::nullopt, program,
                 arguments)
{ }

// The one public constructor that passes a user: the desktop's. The address comes from the
// desktop's own environment too.
DbusCaller::DbusCaller(const Desktop &desktop, const QString &program, const QStringList &arguments)
    : DbusCaller(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 desktop.programEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")),
                 desktop.sessionUser(), program, arguments)
{ }

DbusCaller::DbusCaller(const QString &variable, const QString &address,
                       std::optional<TestUser> user, const QString &program,
                       const QStringList &arguments)
    : m_user(user)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable, address);
    m_process.setProcessEnvironment(environment);
    // The bus lets in its own user alone.
    runAsSessionUser(m_process, m_user);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString built = program.isEmpty() ? QStringLiteral(VELMORA_DBUS_CALLER) : program;
    // For another user the program is started from a path that user can reach. An empty path means
    // there is none; m_error then holds the reason and nothing is started.
    const QString path = m_user ? m_user->reachable(built, &m_error) : built;
    if (path.isEmpty())
        return;
    m_process.start(path, arguments);
    // The first line has to be exactly "ready", so a program that prints anything before it counts
    // as not ready.
    m_ready = m_process.waitForReadyRead(SoonMilliseconds) && m_process.readLine() == "ready\n";
    if (!m_ready)
        m_error = QStringLiteral("%1 did not say it was ready").arg(built);
}

DbusCaller::~DbusCaller()
{
    leave();
}

QByteArray DbusCaller::ask(const QByteArray &line)
{
    m_process.write(line + '\n');
    // One deadline for all the waits: an answer that arrives in pieces gets no more time than one
    // that arrives whole.
    const QDeadlineTimer deadline(SoonMilliseconds);
    while (!m_process.canReadLine() && m_process.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    return m_process.readLine().trimmed();
}

void DbusCaller::leave()
{
    // A killed program's connection closes, and the bus then releases the names it owned. The
    // destructor comes here again, which is harmless once the process has ended.
    m_process.kill();
    m_process.waitForFinished();
}
