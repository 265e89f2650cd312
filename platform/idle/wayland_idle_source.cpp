/*
 * Turns a Wayland compositor's idle notices into userIdle() and userActive() calls on the
 * listener. open() connects, collects the globals in one round trip, asks for a notice after the
 * timeout and only then adds the connection to the loop. The protocol callbacks carry a raw
 * pointer to the source, so the destructor destroys the protocol objects before the source goes.
 */
#include "wayland_idle_source.h"

#include "ext-idle-notify-v1-client.h"
#include "kde-idle-client.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

std::unique_ptr<WaylandIdleSource> WaylandIdleSource::open(EventLoop &loop,
                                                           std::chrono::seconds timeout,
                                                           Listener &listener, bool *offersNoIdle)
{
    // Without WAYLAND_DISPLAY libwayland would try "wayland-0", which in an X session may be
    // some other user's compositor.
    if (!std::getenv("WAYLAND_DISPLAY"))
        return nullptr;
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return nullptr;
    // From here the source owns the display, so a return without it disconnects through the
    // destructor.
    auto source
            = std::unique_ptr<WaylandIdleSource>(new WaylandIdleSource(loop, display, listener));
    if (!source->bindGlobals()) {
        *offersNoIdle = true;
        return nullptr;
    }
    source->watch(timeout);
    loop.add(source->m_connection);
    return source;
}

WaylandIdleSource::WaylandIdleSource(EventLoop &loop, wl_display *display, Listener &listener)
    : m_loop(loop)
    , m_display(display)
    , m_listener(listener)
    , m_connection(
              display, [] {},
              [this] {
                  if (m_lost)
                      return;
                  // Set before the listener is called, so that a loss reported again, even from
                  // within that call, is passed on only once.
                  m_lost = true;
                  m_listener.sourceLost("the compositor went away");
              })
{ }

WaylandIdleSource::~WaylandIdleSource()
{
    // The loop lets go of the connection first. Then each object is destroyed before the one it
    // was made from, and the display goes last, since the destroy calls still need it.
    m_loop.remove(m_connection);
    if (m_notification)
        ext_idle_notification_v1_destroy(m_notification);
    if (m_notifier)
        ext_idle_notifier_v1_destroy(m_notifier);
    if (m_kdeTimeout)
        org_kde_kwin_idle_timeout_release(m_kdeTimeout);
    if (m_kdeIdle)
        org_kde_kwin_idle_destroy(m_kdeIdle);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
}

std::string WaylandIdleSource::name() const
{
    // watch() sets m_notification only when it uses ext_idle_notifier_v1, so the pointer tells
    // which protocol is in use.
    return m_notification ? "the compositor's ext_idle_notifier_v1"
                          : "the compositor's org_kde_kwin_idle";
}

void WaylandIdleSource::describeInhibitors(std::vector<InhibitorState> &into) const
{
    // The protocols tell a client neither whether any is held nor by whom.
    into.push_back({"Wayland",
                    "any window's idle inhibitor, for which the compositor holds back "
                    "its idle notice",
                    {},
                    InhibitorState::Holds::Untold});
}

bool WaylandIdleSource::bindGlobals()
{
    // libwayland keeps the pointer to a listener table, so this one is static, as are those in
    // watch().
    static const wl_registry_listener registryListener {&WaylandIdleSource::announce,
                                                        &WaylandIdleSource::withdraw};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    // The order matters: the round trip runs announce() for the globals on offer, and only
    // afterwards do m_seat and the two notifiers mean anything.
    return wl_display_roundtrip(m_display) >= 0 && m_seat && (m_notifier || m_kdeIdle);
}

void WaylandIdleSource::watch(std::chrono::seconds timeout)
{
    static const ext_idle_notification_v1_listener notificationListener {
            [](void *data, ext_idle_notification_v1 *) { idled(data); },
            [](void *data, ext_idle_notification_v1 *) { resumed(data); },
    };
    static const org_kde_kwin_idle_timeout_listener kdeTimeoutListener {
            [](void *data, org_kde_kwin_idle_timeout *) { idled(data); },
            [](void *data, org_kde_kwin_idle_timeout *) { resumed(data); },
    };
    // Both protocols count in milliseconds: 300 seconds go out as 300000. A uint32 holds up to
    // 4294967 seconds, some 49 days.
    const auto milliseconds
            = static_cast<std::uint32_t>(std::chrono::milliseconds(timeout).count());
    // Where both protocols are offered, the ext one is used. Without it m_kdeIdle is set, because
    // bindGlobals() demands one of the two.
    if (m_notifier) {
        m_notification
                = ext_idle_notifier_v1_get_idle_notification(m_notifier, milliseconds, m_seat);
        ext_idle_notification_v1_add_listener(m_notification, &notificationListener, this);
    } else {
        m_kdeTimeout = org_kde_kwin_idle_get_idle_timeout(m_kdeIdle, m_seat, milliseconds);
        org_kde_kwin_idle_timeout_add_listener(m_kdeTimeout, &kdeTimeoutListener, this);
    }
    // Requests are only buffered until flushed, and the compositor cannot start counting before it
    // has this one.
    wl_display_flush(m_display);
}

void WaylandIdleSource::announce(void *data, wl_registry *registry, std::uint32_t name,
                                 const char *interface, std::uint32_t)
{
    auto *self = static_cast<WaylandIdleSource *>(data);
    // Version 1 is the lowest an interface can have, so this bind suits whatever version the
    // compositor announces.
    const auto bind
            = [&](const wl_interface &type) { return wl_registry_bind(registry, name, &type, 1); };
    // The first seat: a desktop session has one.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat)
        self->m_seat = static_cast<wl_seat *>(bind(wl_seat_interface));
    else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0)
        self->m_notifier
                = static_cast<ext_idle_notifier_v1 *>(bind(ext_idle_notifier_v1_interface));
    else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0)
        self->m_kdeIdle = static_cast<org_kde_kwin_idle *>(bind(org_kde_kwin_idle_interface));
}

// A global that goes away is ignored; what was bound from it stays until the destructor. The
// listener table still needs an entry for the event.
void WaylandIdleSource::withdraw(void *, wl_registry *, std::uint32_t) { }

// Shared by the listeners of both protocols; `data` is the source that watch() registered with
// them.
void WaylandIdleSource::idled(void *data)
{
    static_cast<WaylandIdleSource *>(data)->m_listener.userIdle();
}

void WaylandIdleSource::resumed(void *data)
{
    static_cast<WaylandIdleSource *>(data)->m_listener.userActive();
}
