/*
 * Finds processes by reading /proc, by executable or by environment, and polls it until they are
 * gone or stopped. Processes can end during a scan, so an entry that cannot be opened is skipped
 * rather than treated as an error.
 */
#include "live_processes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

QList<qint64> livePids(const QString &binary)
{
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != binary)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name in parentheses may itself hold a parenthesis or blanks, so the last one is
        // sought; the state letter stands two characters on. In "12 (a) b) S 1" that is S. Z, a
        // zombie, does not count as live.
        const qsizetype afterName = line.lastIndexOf(')');
        if (afterName > 0 && line.mid(afterName + 2, 1) != "Z")
            pids.append(pid);
    }
    return pids;
}

bool waitForNoLivePids(const QString &binary, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!livePids(binary).isEmpty()) {
        if (deadline.hasExpired())
            return false;
        // Keeps the test's event loop running between looks, unlike a plain sleep.
        QTest::qWait(20);
    }
    return true;
}

QList<qint64> processesWithEnvironment(const QByteArray &entry, qint64 except)
{
    QList<qint64> pids;
    const QStringList folders = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &folder : folders) {
        bool isPid = false;
        const qint64 pid = folder.toLongLong(&isPid);
        if (!isPid || pid == except)
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        // Entries are separated by null bytes and compared whole, so `entry` must be the full
        // "NAME=value".
        if (environment.open(QIODevice::ReadOnly)
            && environment.readAll().split('\0').contains(entry))
            pids.append(pid);
    }
    return pids;
}

bool waitForStopped(qint64 pid, int milliseconds)
{
    const QString path = QStringLiteral("/proc/%1/stat").arg(pid);
    return QTest::qWaitFor(
            [&] {
                QFile stat(path);
                if (!stat.open(QIODevice::ReadOnly))
                    return false;
                const QByteArray line = stat.readAll();
                const qsizetype afterName = line.lastIndexOf(')');
                // T is a stop by signal; a process that has gone never matches, so the wait runs
                // to its end.
                return afterName > 0 && line.mid(afterName + 2, 1) == "T";
            },
            milliseconds);
}
