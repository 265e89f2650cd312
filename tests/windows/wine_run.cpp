/*
 * Starts the Windows program through Wine and copies the session's variables into the run, so that
 * it shares the session's prefix with the probe.
 */
#include "wine_run.h"

#include "virtual_display.h"
#include "wine_session.h"

WineRun::WineRun(const VirtualDisplay &display, const WineSession &session, const QString &folder)
    : VelmoraRun(display, QStringLiteral(VELMORA_WINDOWS_PROGRAM), QStringLiteral(WINE_PROGRAM),
                 folder)
{
    const QProcessEnvironment environment = session.environment();
    for (const QString &name : environment.keys())
        setEnvironmentVariable(name, environment.value(name));
}
