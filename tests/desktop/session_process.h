#pragma once

#include "test_user.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// Readies a process of a desktop's session to start: as the session's user where that is another
// than the test's, dying with the test process, in a process group of its own where asked, so that
// whatever it forks can be ended with it.
void runAsSessionUser(QProcess &process, const std::optional<TestUser> &user,
                      bool ownGroup = false);

// Starts dbus-daemon in the process, readied as above, with the arguments (--session, or
// --config-file=...) and waits until it listens: its address, or nothing, with `error` saying why.
std::optional<QString> startBus(QProcess &daemon, const QStringList &arguments, QString *error);
