#pragma once

// What the process reports to whoever started it.
enum ExitStatus : int {
    // The display or the setup ended as the user asked, "/P", or an earlier instance runs.
    ExitNormal = 0,
    // The X display could not be opened; the X server or the Wayland compositor going away later
    // ends us with it too. Also: the system gave the event loop too few descriptors.
    ExitNoDisplay = 1,
    // The command line held no switch we know; the user was told so.
    ExitInvalidSwitch = 2,
    // XSCREENSAVER_WINDOW named no window we can draw in.
    ExitNoHostWindow = 3,
    // The setup dialog could not be shown: its module is missing or cannot be loaded.
    ExitNoSetupDialog = 4,
};
