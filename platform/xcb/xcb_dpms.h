#pragma once

#include "xcb_connection.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Whether DPMS leaves the monitor on: with DPMS disabled the server never powers it down,
// whatever level it reports; standby, suspend and off all leave it dark.
bool dpmsMonitorOn(bool enabled, std::uint16_t powerLevel);

// Whether the monitor is on, asked of the X server; the answer comes later, from the loop.
class MonitorPowerQuery
{
public:
    virtual ~MonitorPowerQuery() = default;
    // One question at a time: answer runs once with its answer.
    virtual void ask(std::function<void(bool on)> answer) = 0;
};

// The question as the server's DPMS extension answers it, a failed answer counting as on. Null
// where the server has no DPMS, as virtual servers have none.
std::unique_ptr<MonitorPowerQuery> dpmsMonitorQuery(XcbConnection &connection);
