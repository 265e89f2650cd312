#include "idle_source_search.h"

#include "descriptor.h"
#include "mutter_idle_source.h"
#include "termination_signals.h"
#include "wayland_idle_source.h"
#include "x11_idle_source.h"

#include <cstdlib>
#include <utility>

IdleSourceSearch::IdleSourceSearch(EventLoop &loop, std::chrono::seconds timeout,
                                   IdleSource::Listener &listener, sd_bus *sessionBus,
                                   XcbConnection *display)
    : m_loop(loop)
    , m_timeout(timeout)
    , m_listener(listener)
    , m_sessionBus(sessionBus)
    , m_display(display)
{ }

IdleSourceSearch::~IdleSourceSearch() = default;

void IdleSourceSearch::start(Found found)
{
    m_found = std::move(found);
    std::unique_ptr<WaylandIdleSource> wayland;
    {
        const TerminationAtOnce stopEndsIt;
        wayland = WaylandIdleSource::open(m_loop, m_timeout, m_listener, &m_compositorOffersNoIdle);
    }
    if (wayland)
        return finish(std::move(wayland), {});
    // GNOME Shell, on Wayland or X11: it counts the input of every client.
    if (m_sessionBus) {
        m_gnome = MutterIdleSource::open(m_loop, m_sessionBus, m_timeout, m_listener,
                                         [this](bool answers) { gnomeAnswered(answers); });
        if (m_gnome)
            return;
    }
    gnomeAnswered(false);
}

void IdleSourceSearch::gnomeAnswered(bool answers)
{
    if (answers)
        return finish(std::move(m_gnome), {});
    // Its answer comes last thing in its own call: it may go.
    m_gnome.reset();
    // Xwayland's screen-saver timer would hear only the input that goes to X clients.
    if (m_compositorOffersNoIdle)
        return finish(nullptr,
                      "the compositor offers no idle protocol (ext_idle_notifier_v1, "
                      "org_kde_kwin_idle) and GNOME Shell's IdleMonitor does not answer");
    tryX();
}

void IdleSourceSearch::tryX()
{
    if (m_display) {
        std::unique_ptr<X11IdleSource> x;
        {
            const TerminationAtOnce stopEndsIt;
            x = X11IdleSource::open(m_loop, *m_display, m_timeout, m_listener);
        }
        if (x)
            return finish(std::move(x), {});
    }
    // Short of descriptors, nothing could be connected to: that is the cause to mend.
    if (const std::string limit = descriptorLimitReached(); !limit.empty())
        return finish(nullptr, limit);
    finish(nullptr,
           "no compositor answers, nor GNOME Shell, nor an X server with the "
           "MIT-SCREEN-SAVER extension");
}

void IdleSourceSearch::finish(std::unique_ptr<IdleSource> source, const std::string &why)
{
    if (const Found found = std::exchange(m_found, nullptr))
        found(std::move(source), why);
}
