#include "screensaver_service.h"

#include <systemd/sd-bus.h>

#include <string_view>

namespace {

constexpr const char *ServiceName = "org.freedesktop.ScreenSaver";
// Programs call either: the freedesktop path, or the one KDE's first implementation used.
constexpr const char *ObjectPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

} // namespace

std::unique_ptr<ScreenSaverService> ScreenSaverService::serve(sd_bus *bus,
                                                              Inhibitor::Listener &listener)
{
    auto service = std::unique_ptr<ScreenSaverService>(new ScreenSaverService(bus, listener));
    return service->publish() ? std::move(service) : nullptr;
}

ScreenSaverService::ScreenSaverService(sd_bus *bus, Inhibitor::Listener &listener)
    : m_bus(sd_bus_ref(bus))
    , m_listener(listener)
{ }

ScreenSaverService::~ScreenSaverService()
{
    sd_bus_slot_unref(m_nameRequest);
    // Not waited for: the bus takes the name back when the connection closes anyway.
    if (m_ownsName)
        sd_bus_release_name_async(m_bus, nullptr, ServiceName, nullptr, nullptr);
    for (const auto &[caller, watch] : m_callerWatches) {
        sd_bus_slot_unref(watch.match);
        sd_bus_slot_unref(watch.check);
    }
    for (sd_bus_slot *slot : m_slots)
        sd_bus_slot_unref(slot);
    sd_bus_unref(m_bus);
}

bool ScreenSaverService::publish()
{
    static const sd_bus_vtable methods[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ss", "u", &ScreenSaverService::inhibit,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("UnInhibit", "u", "", &ScreenSaverService::unInhibit,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
    };
    // The objects come before the name, so that no call finds the name without them.
    for (int i = 0; i < 2; ++i) {
        if (sd_bus_add_object_vtable(m_bus, &m_slots[i], ObjectPaths[i], ServiceName, methods, this)
            < 0)
            return false;
    }
    // Not queued for it: a desktop that owns it serves it, and a later owner is not ours to wait
    // for.
    return sd_bus_request_name_async(m_bus, &m_nameRequest, ServiceName, 0,
                                     &ScreenSaverService::nameRequested, this)
            >= 0;
}

int ScreenSaverService::nameRequested(sd_bus_message *reply, void *data, sd_bus_error *)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    self->m_nameRequest = sd_bus_slot_unref(self->m_nameRequest);
    // RequestName's own answer: 1, the primary owner now.
    std::uint32_t result = 0;
    self->m_ownsName = !sd_bus_message_is_method_error(reply, nullptr)
            && sd_bus_message_read(reply, "u", &result) >= 0 && result == 1;
    return 0;
}

void ScreenSaverService::watchCaller(const std::string &caller)
{
    if (m_callerWatches.contains(caller))
        return;
    CallerWatch &watch = m_callerWatches.emplace(caller, CallerWatch {this, caller}).first->second;
    const std::string rule = "type='signal',sender='org.freedesktop.DBus',"
                             "path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
                             "member='NameOwnerChanged',arg0='"
            + caller + "'";
    if (sd_bus_add_match_async(m_bus, &watch.match, rule.c_str(),
                               &ScreenSaverService::nameOwnerChanged, nullptr, this)
        < 0)
        watch.match = nullptr;
    if (sd_bus_call_method_async(m_bus, &watch.check, "org.freedesktop.DBus",
                                 "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                                 &ScreenSaverService::callerChecked, &watch, "s", caller.c_str())
        < 0)
        watch.check = nullptr;
}

void ScreenSaverService::dropCaller(const std::string &caller)
{
    if (const auto watch = m_callerWatches.find(caller); watch != m_callerWatches.end()) {
        sd_bus_slot_unref(watch->second.match);
        sd_bus_slot_unref(watch->second.check);
        m_callerWatches.erase(watch);
    }
}

void ScreenSaverService::callerLeft(const std::string &caller)
{
    dropCaller(caller);
    if (m_table.dropCaller(caller) && m_table.empty())
        m_listener.inhibitionMayHaveEnded();
}

int ScreenSaverService::callerChecked(sd_bus_message *reply, void *data, sd_bus_error *)
{
    auto *watch = static_cast<CallerWatch *>(data);
    watch->check = sd_bus_slot_unref(watch->check);
    int present = 1;
    if (!sd_bus_message_is_method_error(reply, nullptr)
        && sd_bus_message_read(reply, "b", &present) >= 0 && !present) {
        // A copy: the watch goes with the caller.
        const std::string caller = watch->caller;
        watch->service->callerLeft(caller);
    }
    return 0;
}

int ScreenSaverService::inhibit(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    const char *application = nullptr;
    const char *reason = nullptr;
    const int read = sd_bus_message_read(message, "ss", &application, &reason);
    if (read < 0)
        return read;
    const std::string caller = sd_bus_message_get_sender(message);
    self->watchCaller(caller);
    return sd_bus_reply_method_return(message, "u", self->m_table.hold(caller));
}

int ScreenSaverService::unInhibit(sd_bus_message *message, void *data, sd_bus_error *error)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    std::uint32_t cookie = 0;
    const int read = sd_bus_message_read(message, "u", &cookie);
    if (read < 0)
        return read;
    const std::string caller = sd_bus_message_get_sender(message);
    switch (self->m_table.release(cookie, caller)) {
    case InhibitTable::Release::Unknown:
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no inhibit has this cookie");
    case InhibitTable::Release::NotTheCallers:
        return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED,
                                "the inhibit with this cookie is another caller's");
    case InhibitTable::Release::Released:
        break;
    }
    const int replied = sd_bus_reply_method_return(message, "");
    if (!self->m_table.holdsFor(caller))
        self->dropCaller(caller);
    if (self->m_table.empty())
        self->m_listener.inhibitionMayHaveEnded();
    return replied;
}

int ScreenSaverService::nameOwnerChanged(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    const char *name = nullptr;
    const char *oldOwner = nullptr;
    const char *newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0)
        return 0;
    // A caller that has left the bus: its unique name has lost its owner. Only the bus says so.
    const char *sender = sd_bus_message_get_sender(message);
    if (!sender || std::string_view(sender) != "org.freedesktop.DBus" || name[0] != ':'
        || newOwner[0] != '\0')
        return 0;
    self->callerLeft(name);
    return 0;
}
