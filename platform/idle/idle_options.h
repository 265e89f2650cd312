#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The launcher's command line: the idle time alone.
struct IdleOptions
{
    static constexpr std::chrono::seconds DefaultTimeout {600};
    // The X server keeps its screen-saver time in 16 signed bits: the most every idle source takes.
    static constexpr std::chrono::seconds LongestTimeout {32767};

    std::chrono::seconds timeout = DefaultTimeout;
    bool helpAsked = false;
    // Asks the running launcher of the session instead of being one.
    bool statusAsked = false;
};

// What the command line asks for, or why it cannot be understood.
struct ParsedIdleOptions
{
    std::optional<IdleOptions> options;
    // Empty when options holds a value.
    std::string error;
};

// The arguments without the program's own name.
ParsedIdleOptions parseIdleOptions(const std::vector<std::string> &arguments);

// One line, no line end.
std::string idleUsageLine();
