#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The launcher's command line: the idle time and whether and how it locks the session after the
// saver, or a question about the program itself.
struct IdleOptions
{
    static constexpr std::chrono::seconds DefaultTimeout {600};
    // The X server keeps its screen-saver time in 16 signed bits: the most every idle source takes.
    static constexpr std::chrono::seconds LongestTimeout {32767};

    std::chrono::seconds timeout = DefaultTimeout;
    // How long the saver shows before the session is locked; none: it is never locked.
    std::optional<std::chrono::seconds> lockAfter;
    // The program and its arguments that lock the session; empty: logind's Lock of it.
    std::vector<std::string> lockCommand;
    bool helpAsked = false;
    bool versionAsked = false;
    // Asks the running launcher of the session instead of being one.
    bool statusAsked = false;
};

// One switch the command line knows. The parser takes only what this table holds, and the
// manual page is checked against it.
struct IdleSwitch
{
    enum class Meaning { Timeout, LockAfter, LockCommand, Help, Version, Status };

    Meaning meaning;
    std::string_view name;
    // What the value stands for in the usage line; empty for a switch that takes none.
    std::string_view value;
};

inline constexpr IdleSwitch IdleSwitches[] = {
        {IdleSwitch::Meaning::Timeout, "--timeout", "SECONDS"},
        {IdleSwitch::Meaning::LockAfter, "--lock-after", "SECONDS"},
        {IdleSwitch::Meaning::LockCommand, "--lock-command", "COMMAND"},
        {IdleSwitch::Meaning::Help, "--help", {}},
        {IdleSwitch::Meaning::Help, "-h", {}},
        {IdleSwitch::Meaning::Version, "--version", {}},
        {IdleSwitch::Meaning::Status, "--status", {}},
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
