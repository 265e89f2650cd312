#include "saver_survey.h"

#include "saver_steps.h"
#include "velmora_run.h"
#include "virtual_display.h"
#include "xdotool.h"

namespace {

bool restartSaver(const VirtualDisplay &display, Xdotool &user, VelmoraRun &run)
{
    return clicksToEnd(user, run) > 0 && run.start({QStringLiteral("/S")})
            && user.waitForPointer(display.bottomLeft(), SoonMilliseconds);
}

} // namespace

DropSurvey surveySaver(const VirtualDisplay &display, VelmoraRun &run, int expected, int attempts)
{
    Xdotool user(display.name());
    DropSurvey survey = surveyDrops(display);
    for (int attempt = 1; attempt < attempts && survey.mostDrops < expected; ++attempt) {
        if (!restartSaver(display, user, run)) {
            survey.error = QStringLiteral("the saver did not start again: ") + user.lastError();
            break;
        }
        survey.add(surveyDrops(display));
    }
    return survey;
}
