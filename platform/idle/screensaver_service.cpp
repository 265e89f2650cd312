/*
 * Serves the freedesktop inhibit calls on the session bus and keeps what is held in an
 * InhibitTable, under the caller's unique bus name. Inhibit adds an entry; UnInhibit, or the
 * caller leaving the bus, removes it, and when the last one goes the listener is told to ask
 * again. publish() must succeed as a whole, or serve() gives no service.
 */
#include "screensaver_service.h"

#include <systemd/sd-bus.h>

namespace {

constexpr const char *ServiceName = "org.freedesktop.ScreenSaver";
// Programs call either: the freedesktop path, or the one KDE's first implementation used.
constexpr const char *ObjectPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

} // namespace

std::unique_ptr<ScreenSaverService> ScreenSaverService::serve(sd_bus *bus,
                                                              Inhibitor::Listener &listener)
{
    auto service = std::unique_ptr<ScreenSaverService>(new ScreenSaverService(bus, listener));
    // After a failure the service is destroyed here, and its destructor takes back the objects
    // already added.
    return service->publish() ? std::move(service) : nullptr;
}

ScreenSaverService::ScreenSaverService(sd_bus *bus, Inhibitor::Listener &listener)
    : m_bus(sd_bus_ref(bus))
    , m_listener(listener)
{ }

ScreenSaverService::~ScreenSaverService()
{
    // The reverse of publish(): the name goes before the objects, so that it never stands without
    // them. Releasing the slots also ends the callbacks that hold a pointer to this service.
    if (m_ownsName)
        sd_bus_release_name(m_bus, ServiceName);
    for (sd_bus_slot *slot : m_slots)
        sd_bus_slot_unref(slot);
    sd_bus_unref(m_bus);
}

bool ScreenSaverService::publish()
{
    // Static because sd-bus goes on reading the table for as long as the objects are registered.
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
        // Both paths lead to the same table, so a cookie taken on one can be given back on the
        // other. Slots 0 and 1 are the objects', slot 2 the signal's.
        if (sd_bus_add_object_vtable(m_bus, &m_slots[i], ObjectPaths[i], ServiceName, methods, this)
            < 0)
            return false;
    }
    // In place before the name is requested, so that no caller can take an inhibit and leave
    // unnoticed.
    if (sd_bus_match_signal(m_bus, &m_slots[2], "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameOwnerChanged",
                            &ScreenSaverService::nameOwnerChanged, this)
        < 0)
        return false;
    // Not queued for it: a desktop that owns it serves it, and a later owner is not ours to wait
    // for.
    m_ownsName = sd_bus_request_name(m_bus, ServiceName, 0) >= 0;
    // A name that already has an owner makes the request fail, and the launcher then does without
    // this service.
    return m_ownsName;
}

int ScreenSaverService::inhibit(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    const char *application = nullptr;
    const char *reason = nullptr;
    const int read = sd_bus_message_read(message, "ss", &application, &reason);
    // A negative result makes sd-bus answer the caller with an error.
    if (read < 0)
        return read;
    // The sender is the unique name that the bus itself puts on the message, such as ":1.42", and
    // NameOwnerChanged uses the same form when that caller leaves. The application and the reason
    // are read but not kept.
    return sd_bus_reply_method_return(message, "u",
                                      self->m_table.hold(sd_bus_message_get_sender(message)));
}

int ScreenSaverService::unInhibit(sd_bus_message *message, void *data, sd_bus_error *error)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    std::uint32_t cookie = 0;
    const int read = sd_bus_message_read(message, "u", &cookie);
    if (read < 0)
        return read;
    switch (self->m_table.release(cookie, sd_bus_message_get_sender(message))) {
    case InhibitTable::Release::Unknown:
        // Returns a negative number, which sends this error as the reply; the table is unchanged,
        // so the listener is not called.
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no inhibit has this cookie");
    case InhibitTable::Release::NotTheCallers:
        return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED,
                                "the inhibit with this cookie is another caller's");
    case InhibitTable::Release::Released:
        break;
    }
    // The reply comes before the listener, which may ask the desktops with blocking calls and
    // start the saver; the caller need not wait for that.
    const int replied = sd_bus_reply_method_return(message, "");
    // With two inhibits held, giving back the first changes nothing for the saver.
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
    // The names are usable only after a successful read.
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0)
        return 0;
    // A caller that has left the bus: its unique name has lost its owner.
    if (name[0] == ':' && newOwner[0] == '\0' && self->m_table.dropCaller(name)
        && self->m_table.empty())
        self->m_listener.inhibitionMayHaveEnded();
    // When ":1.42" leaves, all its cookies go together. For a program that held none dropCaller()
    // is false, so its leaving does not make the launcher ask again.
    return 0;
}
