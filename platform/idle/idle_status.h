#pragma once

#include <chrono>
#include <string>
#include <vector>

// One thing that can keep the saver away, as the launcher knows it.
struct InhibitorState
{
    enum class Holds { Yes, No, Untold };

    // Where it comes from: "D-Bus", "gnome-session", "Plasma's policy agent", ...
    std::string origin;
    // Who holds it: a D-Bus caller's application and bus name, or the service asked.
    std::string holder;
    // In the holder's own words, where it gives any.
    std::string reason;
    Holds holds = Holds::Untold;
};

// What the launcher knows, as `velmora-idle --status` prints it and its D-Bus method answers.
struct IdleStatus
{
    std::string source;
    std::chrono::seconds timeout {0};
    bool idle = false;
    std::chrono::seconds idleFor {0};
    bool saverShows = false;
    std::chrono::seconds saverShownFor {0};
    std::vector<InhibitorState> inhibitors;
};

// One line each: the source and timeout, the idle time, the saver, each inhibitor, and last
// which of them hold the saver off now. No line ends.
std::vector<std::string> idleStatusLines(const IdleStatus &status);

// The words that stand for Holds on the bus, and back; Untold for any other.
const char *holdsWord(InhibitorState::Holds holds);
InhibitorState::Holds holdsFromWord(const std::string &word);
