/*
 * Readies client processes before start(), with the environment each compositor class supplies.
 */
#include "wayland_desktop.h"

#include "child_process.h"

void WaylandDesktop::prepareClient(QProcess &process) const
{
    process.setProcessEnvironment(clientEnvironment());
    process.setChildProcessModifier(dieWithTestProcess);
}
