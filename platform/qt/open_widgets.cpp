#include "qt_messages.h"
#include "qt_widgets.h"

extern "C" Widgets *velmoraOpenWidgets(int *argc, char **argv)
{
    sendQtMessagesToStandardError();
    return new QtWidgets(*argc, argv);
}
