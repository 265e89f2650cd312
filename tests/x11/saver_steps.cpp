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

int clicksToEnd(Xdotool &user, VelmoraRun &run, int button)
{
    constexpr int MostClicks = 3;
    // Long enough for a loaded machine to end the program; a drop has moved on by then.
    constexpr int ClickMilliseconds = 2000;
    for (int clicks = 1; clicks <= MostClicks; ++clicks) {
        if (!user.click(button))
            return 0;
        if (run.waitForExit(clicks == MostClicks ? SoonMilliseconds : ClickMilliseconds))
            return clicks;
    }
    return 0;
}
