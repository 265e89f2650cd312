#pragma once

#include <string>
#include <string_view>

// One entry of the ActiveInhibitions property of Plasma's power management's policy agent,
// a(ssssu) as logind lists its inhibitors: what it blocks, who holds it, why, the mode and
// the agent's flags.
struct PlasmaInhibition
{
    std::string what;
    std::string who;
    std::string why;
    std::string mode;
    unsigned flags = 0;
};

// Whether it keeps the screen on, as the screen-settings inhibits that the agent's
// org.freedesktop.ScreenSaver hands on do: "idle" among its colon-separated kinds.
bool keepsScreenOn(const PlasmaInhibition &inhibition);
