#include "command_switch.h"

CommandSwitch parseSwitch(std::string_view argumentText)
{
    // Bytes suffice: in UTF-8 any character beyond ASCII starts with a byte above 0x7f, which is
    // no slash and no letter here.
    if (argumentText.size() < 2 || argumentText[0] != '/')
        return CommandSwitch::Invalid;
    switch (argumentText[1]) {
    case 'C':
    case 'c':
        return CommandSwitch::Setup;
    case 'S':
    case 's':
        return CommandSwitch::Show;
    case 'P':
    case 'p':
        return CommandSwitch::Preview;
    default:
        return CommandSwitch::Invalid;
    }
}
