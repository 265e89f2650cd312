/*
 * Learns of idleness through two watches on mutter's IdleMonitor. The idle watch is added once, in
 * open(), and stays; when it fires, a user-active watch is added, and when that one fires the user
 * is back and the next idle spell needs a new one. WatchFired carries only an id, which is
 * compared with the two that are kept. The signal handlers get a bare pointer to the source, so
 * their slots are released in its destructor.
 */
#include "mutter_idle_source.h"

#include <string_view>

namespace {

constexpr const char *Service = "org.gnome.Mutter.IdleMonitor";
constexpr const char *Path = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char *Interface = "org.gnome.Mutter.IdleMonitor";

} // namespace

std::unique_ptr<MutterIdleSource> MutterIdleSource::open(sd_bus *bus, std::chrono::seconds timeout,
                                                         Listener &listener)
{
    // Owned from the start, so that any step that fails below returns null and the destructor
    // undoes the steps before it.
    auto source = std::unique_ptr<MutterIdleSource>(new MutterIdleSource(bus, listener));
    // The signal's match first, so that a watch that fires at once is heard.
    if (sd_bus_match_signal(bus, &source->m_fired, nullptr, Path, Interface, "WatchFired",
                            &MutterIdleSource::watchFired, source.get())
                < 0
        || sd_bus_match_signal(bus, &source->m_owner, "org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                               &MutterIdleSource::ownerChanged, source.get())
                < 0
        || !source->addWatch("AddIdleWatch", &source->m_idleWatch,
                             std::chrono::milliseconds(timeout).count()))
        return nullptr;
    return source;
}

MutterIdleSource::MutterIdleSource(sd_bus *bus, Listener &listener)
    : m_bus(sd_bus_ref(bus))
    , m_listener(listener)
{ }

MutterIdleSource::~MutterIdleSource()
{
    // An id of 0 means that no watch was added, and once the name has changed hands the watch went
    // with its old owner. No reply is asked for, since nothing depends on it.
    if (m_idleWatch && !m_lost)
        sd_bus_call_method(m_bus, Service, Path, Interface, "RemoveWatch", nullptr, nullptr, "u",
                           m_idleWatch);
    sd_bus_slot_unref(m_fired);
    sd_bus_slot_unref(m_owner);
    sd_bus_unref(m_bus);
}

bool MutterIdleSource::addWatch(const char *method, std::uint32_t *id, std::uint64_t milliseconds)
{
    sd_bus_message *reply = nullptr;
    // Zero stands for a method without an argument, as AddUserActiveWatch is; AddIdleWatch takes
    // the time as a 64-bit number, 600000 for 600 seconds.
    const int called = milliseconds
            ? sd_bus_call_method(m_bus, Service, Path, Interface, method, nullptr, &reply, "t",
                                 milliseconds)
            : sd_bus_call_method(m_bus, Service, Path, Interface, method, nullptr, &reply, "");
    // A failed call leaves the id untouched and the null reply unread. For the user-active watch
    // the id then stays 0, and the next firing of the idle watch tries again.
    const bool added = called >= 0 && sd_bus_message_read(reply, "u", id) >= 0;
    sd_bus_message_unref(reply);
    return added;
}

int MutterIdleSource::watchFired(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<MutterIdleSource *>(data);
    std::uint32_t id = 0;
    if (sd_bus_message_read(message, "u", &id) < 0)
        return 0;
    // An id that is neither of ours is ignored.
    if (id == self->m_idleWatch) {
        // Before the saver starts, so that the input that ends it is heard.
        if (!self->m_activeWatch)
            self->addWatch("AddUserActiveWatch", &self->m_activeWatch);
        self->m_listener.userIdle();
    } else if (id == self->m_activeWatch) {
        // A user-active watch fires once and is gone.
        self->m_activeWatch = 0;
        self->m_listener.userActive();
    }
    return 0;
}

int MutterIdleSource::ownerChanged(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<MutterIdleSource *>(data);
    const char *name = nullptr;
    const char *oldOwner = nullptr;
    const char *newOwner = nullptr;
    // Any change of owner counts, also a new one taking over at once, because it does not know our
    // watches. The name is looked at only after a successful read, which has set it.
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) >= 0
        && std::string_view(name) == Service && !self->m_lost) {
        // Set before the listener is called, so the loss is reported once and the destructor sends
        // no RemoveWatch.
        self->m_lost = true;
        self->m_listener.sourceLost("GNOME Shell went away");
    }
    return 0;
}
