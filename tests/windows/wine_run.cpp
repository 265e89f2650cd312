#include "wine_run.h"

#include "wine_session.h"

WineRun::WineRun(const VirtualDisplay &display, const WineSession &session)
    : VelmoraRun(display, QStringLiteral(VELMORA_WINDOWS_PROGRAM), QStringLiteral(WINE_PROGRAM))
{
    const QProcessEnvironment environment = session.environment();
    for (const QString &name : environment.keys())
        setEnvironmentVariable(name, environment.value(name));
}
