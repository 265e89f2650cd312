#include "idle_run.h"

#include "desktop.h"
#include "live_processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

IdleRun::IdleRun(const Desktop &desktop)
    : VelmoraRun(desktop, QStringLiteral(VELMORA_IDLE_BINARY), QString(), QString())
{
    const QString saver = QDir(programDirectory()).filePath(QStringLiteral("velmora"));
    if (isReady() && QFile::copy(QStringLiteral(VELMORA_BINARY), saver))
        m_saver = QFileInfo(saver).canonicalFilePath();
    // Never the session bus of whoever runs the tests, where it would serve the screen saver's
    // name for real: the desktop's own, or one the test gives it.
    if (!desktop.programEnvironment().contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
        setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=") + programDirectory()
                                       + QStringLiteral("/no-session-bus"));
    // Nor the machine's system bus, where a real logind would be told and asked: none, or one
    // the test gives it.
    setEnvironmentVariable(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + programDirectory()
                                   + QStringLiteral("/no-system-bus"));
}

QList<qint64> IdleRun::saverPids() const
{
    return m_saver.isEmpty() ? QList<qint64>() : livePids(m_saver);
}

bool IdleRun::waitForSavers(int count, int milliseconds) const
{
    return QTest::qWaitFor([&] { return saverPids().size() == count; }, milliseconds);
}
