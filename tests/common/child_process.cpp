/*
 * Ties a child's life to its parent's and looks up executables.
 */
#include "child_process.h"

#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

// Runs in the child itself, since prctl sets this for the calling process.
void dieWithTestProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

QString findSystemProgram(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(
                   name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                           : found;
}
