#pragma once

#include <QString>

// Kills the child when the test process dies by any means; for QProcess::setChildProcessModifier.
void dieWithTestProcess();

// A program by name, in the search path or in the system's own folders (/usr/sbin, /sbin), which
// root's path has but not every user's; empty when there is none.
QString findSystemProgram(const QString &name);
