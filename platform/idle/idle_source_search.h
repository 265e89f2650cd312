#pragma once

#include "event_loop.h"
#include "idle_source.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct sd_bus;
class MutterIdleSource;
class XcbConnection;

// Finds the first idle source the session answers on: the compositor's where WAYLAND_DISPLAY
// names one with an idle protocol, else GNOME Shell's on the session bus, else the X server's.
// GNOME Shell is asked without waiting; the display servers are asked as their connections
// are made, with a stop request ending the process meanwhile (nothing is changed yet), so that
// one that never answers cannot keep it from ending.
class IdleSourceSearch
{
public:
    // The source, or null with the reason in words.
    using Found = std::function<void(std::unique_ptr<IdleSource> source, const std::string &why)>;

    // `sessionBus` and `display` may be null: none there.
    IdleSourceSearch(EventLoop &loop, std::chrono::seconds timeout, IdleSource::Listener &listener,
                     sd_bus *sessionBus, XcbConnection *display);
    ~IdleSourceSearch();

    // `found` runs once, from the loop or before this returns.
    void start(Found found);

private:
    void gnomeAnswered(bool answers);
    void tryX();
    void finish(std::unique_ptr<IdleSource> source, const std::string &why);

    EventLoop &m_loop;
    const std::chrono::seconds m_timeout;
    IdleSource::Listener &m_listener;
    sd_bus *m_sessionBus;
    XcbConnection *m_display;
    Found m_found;
    std::unique_ptr<MutterIdleSource> m_gnome;
    bool m_compositorOffersNoIdle = false;
};
