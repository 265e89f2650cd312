#include "idle_sources.h"

#include "mutter_idle_source.h"
#include "wayland_idle_source.h"
#include "x11_idle_source.h"

#include <cstdlib>

std::unique_ptr<IdleSource> openIdleSource(EventLoop &loop, std::chrono::seconds timeout,
                                           IdleSource::Listener &listener, sd_bus *sessionBus,
                                           std::string *why)
{
    bool compositorOffersNoIdle = false;
    if (auto source = WaylandIdleSource::open(loop, timeout, listener, &compositorOffersNoIdle))
        return source;
    // GNOME Shell, on Wayland or X11: it counts the input of every client.
    if (sessionBus) {
        if (auto source = MutterIdleSource::open(sessionBus, timeout, listener))
            return source;
    }
    // Xwayland's screen-saver timer would hear only the input that goes to X clients.
    if (compositorOffersNoIdle) {
        *why = "the compositor offers no idle protocol (ext_idle_notifier_v1, org_kde_kwin_idle) "
               "and GNOME Shell's IdleMonitor does not answer";
        return nullptr;
    }
    if (std::getenv("DISPLAY")) {
        if (auto source = X11IdleSource::open(loop, timeout, listener))
            return source;
    }
    *why = "no compositor answers, nor GNOME Shell, nor an X server with the MIT-SCREEN-SAVER "
           "extension";
    return nullptr;
}
