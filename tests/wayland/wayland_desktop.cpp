/*
 * Builds the environments that clients of a test compositor start with, and readies a QProcess to
 * use the one its desktop's clientEnvironment() gives.
 */
#include "wayland_desktop.h"

#include "child_process.h"

void WaylandDesktop::prepareClient(QProcess &process) const
{
    process.setProcessEnvironment(clientEnvironment());
    process.setChildProcessModifier(dieWithTestProcess);
}

QProcessEnvironment WaylandDesktop::sessionOnSocket(const QString &socket)
{
    // Starts empty, so none of the test's own variables reach the session.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    return environment;
}

QProcessEnvironment WaylandDesktop::clientOnSocket(const QString &socket, const QString &runtime)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Otherwise a client could still find the X display of the test's own session.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return environment;
}
