#pragma once

#include <functional>
#include <string>

#include <systemd/sd-bus.h>

// The loop of a stand-in on a bus: it serves the bus, and runs each line of standard input
// through `run`, whose answer goes to standard output as one line (an empty one as "error
// unknown-command"), once what the command sent has gone out. "ready" first. Returns the status
// to end with: 0 when the input ends.
int serveCommands(sd_bus *bus, const std::function<std::string(const std::string &line)> &run);
