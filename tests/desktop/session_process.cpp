/*
 * Prepares child processes for a desktop's session and starts its message bus, reading the bus
 * address from the daemon's standard output.
 */
#include "session_process.h"

#include "child_process.h"
#include "deadlines.h"

#include <QTest>

#include <unistd.h>

void runAsSessionUser(QProcess &process, const std::optional<TestUser> &user, bool ownGroup)
{
    // Captured by value, since this runs in the child at start, after this function has returned.
    process.setChildProcessModifier([user, ownGroup] {
        if ((user && !user->enter()) || (ownGroup && ::setpgid(0, 0) != 0))
            ::_exit(127);
        dieWithTestProcess();
    });
}

std::optional<QString> startBus(QProcess &daemon, const QStringList &arguments, QString *error)
{
    // The daemon tells its address once it listens; its socket is there a moment before.
    daemon.setReadChannel(QProcess::StandardOutput);
    // Without forking, the daemon stays the process that QProcess watches and can end.
    daemon.start(QStringLiteral(DBUS_DAEMON_PROGRAM),
                 QStringList {QStringLiteral("--nofork"), QStringLiteral("--print-address=1")}
                         + arguments);
    // A daemon that exits early ends the wait at once, before the deadline.
    const bool told
            = daemon.waitForStarted()
            && QTest::qWaitFor(
                      [&] { return daemon.canReadLine() || daemon.state() != QProcess::Running; },
                      SoonMilliseconds);
    const QString address = told ? QString::fromLocal8Bit(daemon.readLine()).trimmed() : QString();
    // A timeout leaves the address empty, so it fails here too.
    if (address.startsWith(QStringLiteral("unix:")))
        return address;
    *error = QStringLiteral("the bus did not come up: ") + daemon.errorString() + u' '
            + QString::fromLocal8Bit(daemon.readAllStandardError() + daemon.readAll());
    return std::nullopt;
}
