#include "saver_steps.h"

#include "velmora_run.h"
#include "virtual_display.h"
#include "xdotool.h"

bool placePointer(Xdotool &user, QPoint at)
{
    return user.movePointer(at) && user.waitForPointer(at, SoonMilliseconds);
}

bool startSaver(VirtualDisplay &display, Xdotool &user, VelmoraRun &run, QPoint from)
{
    if (!display.isReady() || !run.isReady() || !placePointer(user, from))
        return false;
    return run.start({QStringLiteral("/S")})
            && user.waitForPointer(display.bottomLeft(), SoonMilliseconds);
}
