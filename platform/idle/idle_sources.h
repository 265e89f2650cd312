#pragma once

#include "event_loop.h"
#include "idle_source.h"

#include <chrono>
#include <memory>
#include <string>

struct sd_bus;

// The first idle source the session answers on: the compositor's where WAYLAND_DISPLAY names
// one with an idle protocol, else GNOME Shell's on the session bus (which may be null), else
// the X server's. Null, with the reason in `why`, when there is none.
std::unique_ptr<IdleSource> openIdleSource(EventLoop &loop, std::chrono::seconds timeout,
                                           IdleSource::Listener &listener, sd_bus *sessionBus,
                                           std::string *why);
