/*
 * Builds the steps of a saver test on one another: place the pointer, start the program, wait for
 * the pointer to be parked in the display's bottom-left corner, click until the program ends, and
 * compare the pointer's place with where it began. startFailure() does the starting for both
 * startSaver() and clickEndsAndRestores(). The steps that return a QString report success as an
 * empty one.
 */
#include "saver_steps.h"

#include "velmora_run.h"
#include "virtual_display.h"
#include "window_manager_requests.h"
#include "xdotool.h"

bool placePointer(Xdotool &user, QPoint at)
{
    return user.moveTo(at) && user.waitForPointer(at, SoonMilliseconds);
}

QString startFailure(VirtualDisplay &display, Xdotool &user, VelmoraRun &run, QPoint from)
{
    // The pointer is placed before the program starts, as clickEndsAndRestores() later expects it
    // back at `from`.
    if (!display.isReady() || !run.isReady() || !placePointer(user, from))
        return QStringLiteral("the pointer did not get there ") + user.lastError();
    if (!run.start({QStringLiteral("/S")}))
        return QStringLiteral("the saver did not start");
    // Arrival in the corner is the sign of a started saver, so `from` has to be another point for
    // this to prove anything.
    if (user.waitForPointer(display.bottomLeft(), SoonMilliseconds))
        return {};
    // Ended before it parked the pointer, as a saver does that finds another one running.
    if (run.waitForExit(0))
        return QStringLiteral("the saver ended with status %1 before it parked the pointer")
                .arg(run.exitCode());
    const QPoint at = user.pointer();
    return QStringLiteral("the saver did not park the pointer, which is at (%1, %2) ")
                   .arg(at.x())
                   .arg(at.y())
            + user.lastError();
}

bool startSaver(VirtualDisplay &display, Xdotool &user, VelmoraRun &run, QPoint from)
{
    return startFailure(display, user, run, from).isEmpty();
}

std::optional<quint32> saverWindow(Xdotool &user, const VelmoraRun &run)
{
    const QList<quint32> windows = user.windowsOf(run.pid());
    // No window yet and several windows both give nothing, as neither singles out the saver's own.
    if (windows.size() != 1)
        return std::nullopt;
    return windows.first();
}

bool showsOnTop(const VirtualDisplay &display, quint32 window)
{
    const auto shown = shownTopLevels(display.connection(), display.root());
    // The list runs from the bottom of the stack to the top, so the last entry is the uppermost
    // window.
    return shown && !shown->isEmpty() && shown->last() == window;
}

int clicksToEnd(Xdotool &user, VelmoraRun &run, int button, QPoint wheel)
{
    constexpr int MostClicks = 3;
    // Long enough for a loaded machine to end the program; a drop has moved on by then.
    constexpr int ClickMilliseconds = 2000;
    for (int clicks = 1; clicks <= MostClicks; ++clicks) {
        // A null `wheel`, which is (0, 0), selects the button. An action that could not be sent
        // gives 0 at once, just like a program that outlasts the clicks.
        if (!(wheel.isNull() ? user.click(button) : user.turnWheel(wheel)))
            return 0;
        // The first two clicks get 2000 ms each and the third the longer SoonMilliseconds, since
        // no click follows it. A program that ends during the second wait gives 2.
        if (run.waitForExit(clicks == MostClicks ? SoonMilliseconds : ClickMilliseconds))
            return clicks;
    }
    return 0;
}

QString clickEndsAndRestores(VirtualDisplay &display, Xdotool &user, VelmoraRun &run, QPoint from,
                             int button, QPoint wheel)
{
    // Starts every message, for example "from (10, 20) with button 1: ", so a failure in a round
    // of many starts names its case.
    const QString where = QStringLiteral("from (%1, %2) with %3: ")
                                  .arg(from.x())
                                  .arg(from.y())
                                  .arg(wheel.isNull() ? QStringLiteral("button %1").arg(button)
                                                      : QStringLiteral("the wheel"));
    if (const QString failure = startFailure(display, user, run, from); !failure.isEmpty())
        return where + failure;
    if (clicksToEnd(user, run, button, wheel) == 0)
        return where + QStringLiteral("the clicks did not end it ") + user.lastError();
    if (!run.exitedNormally() || run.exitCode() != 0)
        return where + QStringLiteral("status %1").arg(run.exitCode());
    // The program has put the pointer back before it ends, so no waiting here.
    const QPoint back = user.pointer();
    if (back != from)
        return where + QStringLiteral("pointer at (%1, %2)").arg(back.x()).arg(back.y());
    return {};
}
