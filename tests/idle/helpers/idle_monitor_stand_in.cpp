// Stands in for GNOME Shell's org.gnome.Mutter.IdleMonitor on the session bus, as mutter
// serves it on /org/gnome/Mutter/IdleMonitor/Core: AddIdleWatch, AddUserActiveWatch (which
// fires once and is gone) and RemoveWatch, each watch with an id of its own, announced by
// WatchFired. Whether the session is idle it is told on standard input: "idle" fires every idle
// watch, "active" every user-active watch; "watches" is answered "watches I A" with how many of
// each it holds. Each command is answered once done; "ready" when it owns the name.
#include "stand_in_commands.h"

#include <systemd/sd-bus.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

constexpr const char *Name = "org.gnome.Mutter.IdleMonitor";
constexpr const char *Path = "/org/gnome/Mutter/IdleMonitor/Core";

std::uint32_t lastWatch = 0;
std::set<std::uint32_t> idleWatches;
std::set<std::uint32_t> activeWatches;

int addIdleWatch(sd_bus_message *message, void *, sd_bus_error *)
{
    std::uint64_t milliseconds = 0;
    if (sd_bus_message_read(message, "t", &milliseconds) < 0)
        return -EINVAL;
    idleWatches.insert(++lastWatch);
    return sd_bus_reply_method_return(message, "u", lastWatch);
}

int addUserActiveWatch(sd_bus_message *message, void *, sd_bus_error *)
{
    activeWatches.insert(++lastWatch);
    return sd_bus_reply_method_return(message, "u", lastWatch);
}

int removeWatch(sd_bus_message *message, void *, sd_bus_error *)
{
    std::uint32_t id = 0;
    if (sd_bus_message_read(message, "u", &id) < 0)
        return -EINVAL;
    idleWatches.erase(id);
    activeWatches.erase(id);
    return sd_bus_reply_method_return(message, "");
}

void fire(sd_bus *bus, const std::set<std::uint32_t> &watches)
{
    for (std::uint32_t id : watches)
        sd_bus_emit_signal(bus, Path, Name, "WatchFired", "u", id);
    sd_bus_flush(bus);
}

} // namespace

int main()
{
    static const sd_bus_vtable methods[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("AddIdleWatch", "t", "u", addIdleWatch, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("AddUserActiveWatch", "", "u", addUserActiveWatch,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("RemoveWatch", "u", "", removeWatch, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("WatchFired", "u", 0),
            SD_BUS_VTABLE_END,
    };
    sd_bus *bus = nullptr;
    if (sd_bus_open_user(&bus) < 0
        || sd_bus_add_object_vtable(bus, nullptr, Path, Name, methods, nullptr) < 0
        || sd_bus_request_name(bus, Name, 0) < 0) {
        std::fprintf(stderr, "cannot serve %s\n", Name);
        return 1;
    }
    return serveCommands(bus, [bus](const std::string &line) -> std::string {
        if (line == "idle") {
            fire(bus, idleWatches);
        } else if (line == "active") {
            fire(bus, activeWatches);
            activeWatches.clear();
        } else if (line == "watches") {
            return "watches " + std::to_string(idleWatches.size()) + ' '
                    + std::to_string(activeWatches.size());
        }
        return line;
    });
}
