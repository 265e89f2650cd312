// Stands in for systemd-logind on the system bus (DBUS_SYSTEM_BUS_ADDRESS), as its D-Bus
// interface is documented, for one session "c1" at /org/freedesktop/login1/session/c1:
//   Manager: GetSession("auto" or "c1"), LockSession("c1"), the property BlockInhibited with
//            PropertiesChanged, ListInhibitors (one inhibitor, of what BlockInhibited holds),
//            Inhibit (whose descriptor the caller closes to let go), the signal PrepareForSleep;
//   Session: Lock() (which sends the session's Lock signal, as logind does), SetIdleHint(b), the
//            properties Id and IdleHint.
// Driven on standard input, one line each, answered with one line on standard output:
//   block WHAT        -> "block"       BlockInhibited becomes WHAT ("-" for none), announced
//   sleep | resume    -> "sleep"...    PrepareForSleep(true | false)
//   lock | unlock     -> "lock"...     the session's Lock or Unlock, as loginctl lock-session asks
//   lock-other        -> "lock-other"  Lock for another session, c2
//   idlehint          -> "idlehint B"  what the session's idle hint is now (true | false)
//   locks             -> "locks N"     how many Lock or LockSession calls came
//   delays            -> "delays N"    how many delay inhibitors for sleep are held now
// "ready" once it owns the name. With "forger" it does not take the name: it sends the same
// signals as any other client could. With "silent" it takes the name and never answers a call.
#include "stand_in_commands.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

constexpr const char *Name = "org.freedesktop.login1";
constexpr const char *ManagerPath = "/org/freedesktop/login1";
constexpr const char *ManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char *SessionId = "c1";
constexpr const char *SessionPath = "/org/freedesktop/login1/session/c1";
constexpr const char *OtherSessionPath = "/org/freedesktop/login1/session/c2";
constexpr const char *SessionInterface = "org.freedesktop.login1.Session";

std::string blockInhibited;
// Our ends of the pipes whose other ends the delay inhibitors' holders have.
std::vector<int> sleepDelays;
bool idleHint = false;
int locks = 0;

int lockSession(sd_bus_message *message, sd_bus *bus)
{
    ++locks;
    sd_bus_emit_signal(bus, SessionPath, SessionInterface, "Lock", "");
    return sd_bus_reply_method_return(message, "");
}

int getSession(sd_bus_message *message, void *, sd_bus_error *error)
{
    const char *id = nullptr;
    if (sd_bus_message_read(message, "s", &id) < 0)
        return -EINVAL;
    if (std::strcmp(id, "auto") != 0 && std::strcmp(id, SessionId) != 0)
        return sd_bus_error_setf(error, "org.freedesktop.login1.NoSuchSession",
                                 "No session '%s' known", id);
    return sd_bus_reply_method_return(message, "o", SessionPath);
}

int managerLockSession(sd_bus_message *message, void *, sd_bus_error *error)
{
    const char *id = nullptr;
    if (sd_bus_message_read(message, "s", &id) < 0)
        return -EINVAL;
    if (std::strcmp(id, SessionId) != 0)
        return sd_bus_error_setf(error, "org.freedesktop.login1.NoSuchSession",
                                 "No session '%s' known", id);
    return lockSession(message, sd_bus_message_get_bus(message));
}

int sessionLock(sd_bus_message *message, void *, sd_bus_error *)
{
    return lockSession(message, sd_bus_message_get_bus(message));
}

int setIdleHint(sd_bus_message *message, void *, sd_bus_error *)
{
    int hint = 0;
    if (sd_bus_message_read(message, "b", &hint) < 0)
        return -EINVAL;
    idleHint = hint != 0;
    sd_bus_emit_properties_changed(sd_bus_message_get_bus(message), SessionPath, SessionInterface,
                                   "IdleHint", nullptr);
    return sd_bus_reply_method_return(message, "");
}

int getString(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply,
              void *, sd_bus_error *)
{
    return sd_bus_message_append(
            reply, "s", std::strcmp(property, "Id") == 0 ? SessionId : blockInhibited.c_str());
}

int getIdleHint(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
                sd_bus_error *)
{
    return sd_bus_message_append(reply, "b", int(idleHint));
}

int ignore(sd_bus_message *, void *, sd_bus_error *)
{
    // Taken, and never answered.
    return 1;
}

int listInhibitors(sd_bus_message *message, void *, sd_bus_error *)
{
    sd_bus_message *reply = nullptr;
    int result = sd_bus_message_new_method_return(message, &reply);
    if (result >= 0)
        result = sd_bus_message_open_container(reply, 'a', "(ssssuu)");
    if (result >= 0 && !blockInhibited.empty())
        result = sd_bus_message_append(reply, "(ssssuu)", blockInhibited.c_str(), "velmora-test",
                                       "a film plays", "block", std::uint32_t(getuid()),
                                       std::uint32_t(getpid()));
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    if (result >= 0)
        result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

int inhibit(sd_bus_message *message, void *, sd_bus_error *error)
{
    const char *what, *who, *why, *mode;
    if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0)
        return -EINVAL;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0)
        return sd_bus_error_set_errno(error, errno);
    const int replied = sd_bus_reply_method_return(message, "h", ends[1]);
    ::close(ends[1]);
    if (std::strcmp(what, "sleep") == 0 && std::strcmp(mode, "delay") == 0)
        sleepDelays.push_back(ends[0]);
    else
        ::close(ends[0]);
    return replied;
}

// The delay inhibitors whose holders have not closed their end.
int heldDelays()
{
    std::erase_if(sleepDelays, [](int end) {
        pollfd closed {end, POLLIN, 0};
        if (poll(&closed, 1, 0) == 0)
            return false;
        ::close(end);
        return true;
    });
    return int(sleepDelays.size());
}

const sd_bus_vtable managerTable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetSession", "s", "o", getSession, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("LockSession", "s", "", managerLockSession, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("ListInhibitors", "", "a(ssssuu)", listInhibitors,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("BlockInhibited", "s", getString, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
        SD_BUS_VTABLE_END,
};

const sd_bus_vtable sessionTable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Lock", "", "", sessionLock, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SetIdleHint", "b", "", setIdleHint, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("Id", "s", getString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IdleHint", "b", getIdleHint, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_SIGNAL("Lock", "", 0),
        SD_BUS_SIGNAL("Unlock", "", 0),
        SD_BUS_VTABLE_END,
};

// The answer line, or empty for a line it does not know.
std::string run(sd_bus *bus, const std::string &line)
{
    if (line.starts_with("block ")) {
        const std::string what = line.substr(6);
        blockInhibited = what == "-" ? "" : what;
        sd_bus_emit_properties_changed(bus, ManagerPath, ManagerInterface, "BlockInhibited",
                                       nullptr);
        return "block";
    }
    if (line == "sleep" || line == "resume") {
        sd_bus_emit_signal(bus, ManagerPath, ManagerInterface, "PrepareForSleep", "b",
                           int(line == "sleep"));
        return line;
    }
    if (line == "lock" || line == "unlock") {
        sd_bus_emit_signal(bus, SessionPath, SessionInterface, line == "lock" ? "Lock" : "Unlock",
                           "");
        return line;
    }
    if (line == "lock-other") {
        sd_bus_emit_signal(bus, OtherSessionPath, SessionInterface, "Lock", "");
        return line;
    }
    if (line == "idlehint")
        return std::string("idlehint ") + (idleHint ? "true" : "false");
    if (line == "locks")
        return "locks " + std::to_string(locks);
    if (line == "delays")
        return "delays " + std::to_string(heldDelays());
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string mode = argc == 2 ? argv[1] : "";
    if (argc > 2 || (argc == 2 && mode != "forger" && mode != "silent")) {
        std::fprintf(stderr, "usage: %s [forger|silent]\n", argv[0]);
        return 2;
    }
    sd_bus *bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        std::fprintf(stderr, "no system bus\n");
        return 1;
    }
    // A forger has the same objects, so that it sends the same signals, but not the name.
    const bool served = mode == "silent"
            ? sd_bus_add_fallback(bus, nullptr, "/", ignore, nullptr) >= 0
            : sd_bus_add_object_vtable(bus, nullptr, ManagerPath, ManagerInterface, managerTable,
                                       nullptr)
                            >= 0
                    && sd_bus_add_object_vtable(bus, nullptr, SessionPath, SessionInterface,
                                                sessionTable, nullptr)
                            >= 0;
    if (!served || (mode != "forger" && sd_bus_request_name(bus, Name, 0) < 0)) {
        std::fprintf(stderr, "cannot serve %s\n", Name);
        return 1;
    }
    return serveCommands(bus, [bus](const std::string &line) { return run(bus, line); });
}
