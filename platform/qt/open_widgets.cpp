#include "qt_widgets.h"

extern "C" Widgets *velmoraOpenWidgets(int *argc, char **argv)
{
    return new QtWidgets(*argc, argv);
}
