#pragma once

#include <xcb/xcb.h>

// The monitor's power as the X server's DPMS extension knows it. Virtual servers have none.
bool hasDpms(xcb_connection_t *connection);
// True unless DPMS is enabled and has put the monitor in standby, suspend or off. One round
// trip; a failed one counts as on.
bool dpmsMonitorOn(xcb_connection_t *connection);
