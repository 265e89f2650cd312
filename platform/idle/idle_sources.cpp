#include "idle_sources.h"

#include "x11_idle_source.h"

#include <cstdlib>

std::unique_ptr<IdleSource> openIdleSource(EventLoop &loop, std::chrono::seconds timeout,
                                           IdleSource::Listener &listener)
{
    if (std::getenv("DISPLAY"))
        return X11IdleSource::open(loop, timeout, listener);
    return nullptr;
}
