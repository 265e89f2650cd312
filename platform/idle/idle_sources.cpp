#include "idle_sources.h"

#include "wayland_idle_source.h"
#include "x11_idle_source.h"

#include <cstdlib>

std::unique_ptr<IdleSource> openIdleSource(EventLoop &loop, std::chrono::seconds timeout,
                                           IdleSource::Listener &listener, std::string *why)
{
    bool compositorOffersNoIdle = false;
    if (auto source = WaylandIdleSource::open(loop, timeout, listener, &compositorOffersNoIdle))
        return source;
    // Xwayland's screen-saver timer hears only the input that goes to X clients.
    if (compositorOffersNoIdle) {
        *why = "the compositor offers no idle protocol (ext_idle_notifier_v1, org_kde_kwin_idle)";
        return nullptr;
    }
    if (std::getenv("DISPLAY")) {
        if (auto source = X11IdleSource::open(loop, timeout, listener))
            return source;
    }
    *why = "no compositor answers, nor an X server with the MIT-SCREEN-SAVER extension";
    return nullptr;
}
