#pragma once

#include "command_switch.h"

#include <cstdint>
#include <string>
#include <string_view>

// What the start-up will do, decided from the command line and the environment before anything
// else happens, so that a front end can also pick its toolkit's set-up from it.
struct StartUp
{
    CommandSwitch command = CommandSwitch::Invalid;
    // The XSCREENSAVER_WINDOW text the saver was given; considered only for "/S".
    std::string hostText;
    // The window to draw in; 0 when the saver covers the screens itself.
    std::uintptr_t hostWindowId = 0;
    // The host text is no window id, so the start-up reports it and ends.
    bool hostTextInvalid = false;

    // A daemon runs one saver per monitor, each in a window of its own.
    std::string instanceScope() const;
    // The setup dialog and the message box are widgets; the saver and "/P" need none.
    bool needsWidgets() const
    {
        return command == CommandSwitch::Setup || command == CommandSwitch::Invalid;
    }
};

StartUp planStartUp(std::string_view argumentText, std::string_view hostWindowText);
