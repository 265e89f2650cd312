#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>

// Whether DPMS leaves the monitor on: with DPMS disabled the server never powers it down,
// whatever level it reports; standby, suspend and off all leave it dark.
bool dpmsMonitorOn(bool enabled, std::uint16_t powerLevel);

// Asks the X server's DPMS extension whether the monitor is on, one round trip a call; a failed
// one counts as on. Empty where the server has no DPMS, as virtual servers have none.
std::function<bool()> dpmsMonitorQuery(xcb_connection_t *connection);
