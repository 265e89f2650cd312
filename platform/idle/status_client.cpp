/*
 * Asks the running launcher for its status over the session bus and prints the answer.
 * printLauncherStatus() opens a connection of its own, makes one method call, lets readStatus()
 * unpack the reply and prints the resulting lines. A missing bus, a failed call and an unreadable
 * reply each end in a message and IdleExitNoLauncher.
 */
#include "status_client.h"

#include "idle_exit_status.h"
#include "idle_messages.h"
#include "idle_status.h"
#include "status_bus.h"

#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Connecting and the question together stay well under what a user waits for.
constexpr std::uint64_t AnswerMicroseconds = 2'000'000;

// The session bus as sd_bus_open_user finds it, but with every wait, the connection's own
// greeting included, bounded.
sd_bus *openSessionBus()
{
    // The explicit address wins. Otherwise a runtime directory of /run/user/1000 gives
    // unix:path=/run/user/1000/bus, and with neither variable there is no bus to ask.
    std::string address;
    if (const char *given = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        address = given;
    else if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"))
        address = std::string("unix:path=") + runtime + "/bus";
    sd_bus *bus = nullptr;
    if (address.empty() || sd_bus_new(&bus) < 0)
        return nullptr;
    // The timeout is set before the start, because a bus client begins its greeting there and that
    // wait has to be bounded too.
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0
        || sd_bus_set_method_call_timeout(bus, AnswerMicroseconds) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

bool readStatus(sd_bus_message *reply, IdleStatus *status)
{
    const char *source = nullptr;
    std::uint32_t timeout = 0, idleFor = 0, shownFor = 0;
    // sd-bus stores a D-Bus boolean as an int, so a bool here would be written past its end.
    int idle = 0, shows = 0;
    if (sd_bus_message_read(reply, "sububu", &source, &timeout, &idle, &idleFor, &shows, &shownFor)
                < 0
        || sd_bus_message_enter_container(reply, 'a', "(ssss)") < 0)
        return false;
    // The strings read belong to the reply and are copied while it is still held.
    status->source = source;
    status->timeout = std::chrono::seconds(timeout);
    status->idle = idle;
    status->idleFor = std::chrono::seconds(idleFor);
    status->saverShows = shows;
    status->saverShownFor = std::chrono::seconds(shownFor);
    const char *origin, *holder, *reason, *holds;
    int read;
    while ((read = sd_bus_message_read(reply, "(ssss)", &origin, &holder, &reason, &holds)) > 0)
        status->inhibitors.push_back({origin, holder, reason, holdsFromWord(holds)});
    // The loop ends on 0 at the end of the array or on a negative error; only the first makes the
    // list complete.
    return read == 0 && sd_bus_message_exit_container(reply) >= 0;
}

} // namespace

int printLauncherStatus()
{
    sd_bus *bus = openSessionBus();
    if (!bus) {
        printIdleLine("no session bus, so no launcher of this session can be asked");
        return IdleExitNoLauncher;
    }
    sd_bus_message *call = nullptr;
    sd_bus_message *reply = nullptr;
    sd_bus_error error {};
    int result = sd_bus_message_new_method_call(bus, &call, StatusBus::Name, StatusBus::Path,
                                                StatusBus::Interface, StatusBus::Method);
    // Asking must not start a launcher through bus activation: with this off, a name nobody owns
    // comes back as an error.
    if (result >= 0)
        result = sd_bus_message_set_auto_start(call, 0);
    if (result >= 0)
        result = sd_bus_call(bus, call, AnswerMicroseconds, &error, &reply);
    IdleStatus status;
    int exitStatus = IdleExitStopped;
    if (result >= 0 && readStatus(reply, &status)) {
        for (const std::string &line : idleStatusLines(status))
            std::puts(line.c_str());
    } else {
        // After an unreadable reply no error is set: the name is empty, no comparison matches, and
        // the message ends in "no answer".
        const std::string_view name = error.name ? error.name : "";
        printIdleLine(name == SD_BUS_ERROR_SERVICE_UNKNOWN || name == SD_BUS_ERROR_NAME_HAS_NO_OWNER
                              ? "no launcher runs in this session (nobody owns "
                                      + std::string(StatusBus::Name) + " on the session bus)"
                              : name == SD_BUS_ERROR_NO_REPLY || name == SD_BUS_ERROR_TIMEOUT
                              ? "the launcher of this session does not answer"
                              : "the launcher of this session cannot be asked: "
                                      + std::string(error.message ? error.message : "no answer"));
        exitStatus = IdleExitNoLauncher;
    }
    // The release calls accept what was never filled in, so one path cleans up whichever step
    // failed.
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return exitStatus;
}
