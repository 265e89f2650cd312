/*
 * Makes the module's QtWidgets, which the caller then owns, unless chooseQtPlatform() gives a
 * reason against it.
 */
#include "qt_messages.h"
#include "qt_platform.h"
#include "qt_widgets.h"

extern "C" Widgets *velmoraOpenWidgets(int *argc, char **argv, std::string &failure)
{
    sendQtMessagesToStandardError();
    failure = chooseQtPlatform(*argc, argv);
    return failure.empty() ? new QtWidgets(*argc, argv) : nullptr;
}
