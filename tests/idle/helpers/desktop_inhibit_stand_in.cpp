// Stands in for a desktop's record of inhibits on the session bus, as the launcher asks it:
// "gnome" is gnome-session (IsInhibited, InhibitorRemoved), "plasma" Plasma's power
// management's policy agent (HasInhibition, InhibitionsChanged), "plasma6" Plasma 6's agent
// (HasInhibition, and ActiveInhibitions, which lists a download's sleep inhibit always and a
// film's idle one while held, with PropertiesChanged in place of the deprecated signal),
// "plasma-shield" Plasma's
// screen locker (org.freedesktop.ScreenSaver's GetActive, ActiveChanged). It answers true for
// the flag its desktop uses for the screen while held. Driven on standard input: "hold" and
// "release" (which sends the desktop's signal), each answered with the same word on standard
// output once done, and "asked", answered "asked N" with the number of questions so far;
// "ready" when it owns the name.
#include "stand_in_commands.h"

#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Desktop
{
    const char *name;
    const char *path;
    const char *method;
    // 0 where the method takes no flag.
    std::uint32_t flag;
};

const Desktop Gnome {"org.gnome.SessionManager", "/org/gnome/SessionManager", "IsInhibited", 8};
const Desktop Plasma {"org.kde.Solid.PowerManagement.PolicyAgent",
                      "/org/kde/Solid/PowerManagement/PolicyAgent", "HasInhibition", 4};
const Desktop Plasma6 = Plasma;
const Desktop PlasmaShield {"org.freedesktop.ScreenSaver", "/ScreenSaver", "GetActive", 0};

const Desktop *desktop = nullptr;
bool held = false;
int asked = 0;

int answer(sd_bus_message *message, void *, sd_bus_error *)
{
    ++asked;
    std::uint32_t flags = 0;
    if (desktop->flag != 0 && sd_bus_message_read(message, "u", &flags) < 0)
        return -EINVAL;
    const bool holds = held && (desktop->flag == 0 || (flags & desktop->flag));
    return sd_bus_reply_method_return(message, "b", int(holds));
}

int listInhibitions(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
                    void *, sd_bus_error *)
{
    ++asked;
    int result = sd_bus_message_open_container(reply, 'a', "(ssssu)");
    if (result >= 0)
        result = sd_bus_message_append(reply, "(ssssu)", "sleep", "discover", "updates", "block",
                                       3);
    if (result >= 0 && held)
        result = sd_bus_message_append(reply, "(ssssu)", "idle:sleep", "firefox", "a film plays",
                                       "block", 3);
    return result < 0 ? result : sd_bus_message_close_container(reply);
}

int sendEnd(sd_bus *bus)
{
    if (desktop == &Plasma6)
        return sd_bus_emit_properties_changed(bus, Plasma.path, Plasma.name, "ActiveInhibitions",
                                              nullptr);
    if (desktop == &Gnome)
        return sd_bus_emit_signal(bus, Gnome.path, Gnome.name, "InhibitorRemoved", "o",
                                  "/org/gnome/SessionManager/Inhibitor1");
    if (desktop == &PlasmaShield)
        return sd_bus_emit_signal(bus, PlasmaShield.path, PlasmaShield.name, "ActiveChanged", "b",
                                  0);
    return sd_bus_emit_signal(bus, Plasma.path, Plasma.name, "InhibitionsChanged", "a(ss)as", 0, 1,
                              "velmora-test");
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string which = argc == 2 ? argv[1] : "";
    desktop = which == "gnome"         ? &Gnome
            : which == "plasma"        ? &Plasma
            : which == "plasma6"       ? &Plasma6
            : which == "plasma-shield" ? &PlasmaShield
                                       : nullptr;
    if (!desktop) {
        std::fprintf(stderr, "usage: %s gnome|plasma|plasma6|plasma-shield\n", argv[0]);
        return 2;
    }
    const sd_bus_vtable methods[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD(desktop->method, desktop->flag ? "u" : "", "b", answer,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
    };
    const sd_bus_vtable listing[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD(desktop->method, "u", "b", answer, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_PROPERTY("ActiveInhibitions", "a(ssssu)", listInhibitions, 0,
                            SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
            SD_BUS_VTABLE_END,
    };
    sd_bus *bus = nullptr;
    if (sd_bus_open_user(&bus) < 0
        || sd_bus_add_object_vtable(bus, nullptr, desktop->path, desktop->name,
                                    desktop == &Plasma6 ? listing : methods, nullptr)
                < 0
        || sd_bus_request_name(bus, desktop->name, 0) < 0) {
        std::fprintf(stderr, "cannot serve %s\n", desktop->name);
        return 1;
    }
    return serveCommands(bus, [bus](const std::string &line) {
        if (line == "hold") {
            held = true;
        } else if (line == "release") {
            held = false;
            sendEnd(bus);
        } else if (line == "asked") {
            return "asked " + std::to_string(asked);
        }
        return line;
    });
}
