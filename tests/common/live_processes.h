#pragma once

#include <QList>
#include <QString>

// Processes running the program at `binary` (a canonical path), zombies left out: launchers
// reap the savers they start only now and then, or leave them to the test process.
QList<qint64> livePids(const QString &binary);

// True once no process runs `binary`, within the time.
bool waitForNoLivePids(const QString &binary, int milliseconds);

// True once the kernel shows the process stopped (by SIGSTOP), within the time.
bool waitForStopped(qint64 pid, int milliseconds);

// Processes other than `except` whose environment holds `entry` ("NAME=value"): whatever a
// program given a unique value started, even what has left it to be adopted by another parent.
QList<qint64> processesWithEnvironment(const QByteArray &entry, qint64 except);
