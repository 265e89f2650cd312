#pragma once

// Where a running launcher answers `velmora-idle --status`, and panels and scripts that ask it:
// a name of the program's own, none of the desktops'.
namespace StatusBus {

constexpr const char *Name = "org.velmora.Idle";
constexpr const char *Path = "/org/velmora/Idle";
constexpr const char *Interface = "org.velmora.Idle";
constexpr const char *Method = "GetStatus";
// The source, the timeout in seconds, whether the session is idle and for how many seconds,
// whether a saver shows and for how many, and each inhibitor: origin, holder, reason, and
// "holds", "free" or "untold".
constexpr const char *Answer = "sububua(ssss)";

} // namespace StatusBus
