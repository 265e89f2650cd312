#include "command_switch.h"

CommandSwitch ParseSwitch(const QString &argumentText)
{
    const QString key = argumentText.left(2).toUpper();
    if (key == u"/C")
        return CommandSwitch::Setup;
    if (key == u"/S")
        return CommandSwitch::Show;
    if (key == u"/P")
        return CommandSwitch::Preview;
    return CommandSwitch::Invalid;
}
