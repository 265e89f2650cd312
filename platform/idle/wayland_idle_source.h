#pragma once

#include "event_loop.h"
#include "idle_source.h"
#include "wayland_connection.h"

#include <chrono>
#include <cstdint>
#include <memory>

struct ext_idle_notification_v1;
struct ext_idle_notifier_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;
struct wl_display;
struct wl_registry;
struct wl_seat;

// Idleness from the compositor: an ext_idle_notifier_v1 notification where it offers one (KWin
// 5.27, newer wlroots), else an org_kde_kwin_idle timeout (sway 1.7). Both already honour the
// Wayland idle inhibitors that players and browsers hold.
class WaylandIdleSource : public IdleSource
{
public:
    // Null when WAYLAND_DISPLAY names no compositor that answers; `offersNoIdle` is then set
    // when one answered but offers neither protocol or no seat.
    static std::unique_ptr<WaylandIdleSource> open(EventLoop &loop, std::chrono::seconds timeout,
                                                   Listener &listener, bool *offersNoIdle);
    ~WaylandIdleSource() override;

    std::string name() const override;
    void describeInhibitors(std::vector<InhibitorState> &into) const override;

private:
    WaylandIdleSource(EventLoop &loop, wl_display *display, Listener &listener);
    bool bindGlobals();
    void watch(std::chrono::seconds timeout);

    static void announce(void *data, wl_registry *registry, std::uint32_t name,
                         const char *interface, std::uint32_t version);
    static void withdraw(void *data, wl_registry *registry, std::uint32_t name);
    static void idled(void *data);
    static void resumed(void *data);

    EventLoop &m_loop;
    wl_display *m_display;
    Listener &m_listener;
    WaylandConnection m_connection;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    ext_idle_notifier_v1 *m_notifier = nullptr;
    ext_idle_notification_v1 *m_notification = nullptr;
    org_kde_kwin_idle *m_kdeIdle = nullptr;
    org_kde_kwin_idle_timeout *m_kdeTimeout = nullptr;
    bool m_lost = false;
};
