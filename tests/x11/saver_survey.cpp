/*
 * Counts the drops on the display by screenshots, restarting the saver between attempts where the
 * survey asks for it, and turns a wrong count into a message. surveySaver() hands the screenshot
 * and restart steps to surveyRestarting(); dropMismatch() judges the result and keeps the busiest
 * screenshot.
 */
#include "saver_survey.h"

#include "kept_screenshot.h"
#include "saver_steps.h"
#include "velmora_run.h"
#include "virtual_display.h"
#include "xdotool.h"

namespace {

bool restartSaver(const VirtualDisplay &display, Xdotool &user, VelmoraRun &run)
{
    // The old run must have ended before the next start, and the parked pointer shows that the new
    // one is up.
    return clicksToEnd(user, run) > 0 && run.start({QStringLiteral("/S")})
            && user.waitForPointer(display.bottomLeft(), SoonMilliseconds);
}

} // namespace

DropSurvey surveySaver(const VirtualDisplay &display, VelmoraRun &run, int expected, int attempts)
{
    Xdotool user(display.name());
    DropSurvey survey = surveyRestarting([&] { return display.screenshot(); }, expected, attempts,
                                         [&] { return restartSaver(display, user, run); });
    if (!survey.error.isEmpty())
        survey.error += u' ' + user.lastError();
    return survey;
}

QString dropMismatch(const VirtualDisplay &display, VelmoraRun &run, int expected)
{
    const DropSurvey survey = surveySaver(display, run, expected);
    const bool right
            = survey.everyShotTaken() && survey.mostDrops == expected && survey.foreignPixels == 0;
    // With the variable set, a correct survey goes on to keep its screenshot too, but the result
    // is still empty.
    if (right && !qEnvironmentVariableIsSet("VELMORA_X11_SCREENSHOTS"))
        return {};
    const QString shot
            = keepScreenshot(survey.busiestShot, QStringLiteral("velmora-%1-drops").arg(expected));
    return right ? QString()
                 : QStringLiteral("expected %1: %2; busiest shot: %3")
                           .arg(expected)
                           .arg(survey.describe(), shot);
}
