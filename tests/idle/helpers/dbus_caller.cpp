// A program on the session bus as the tests need one, driven line by line on standard input,
// one answer line each on standard output:
//   inhibit PATH        -> "cookie N"    org.freedesktop.ScreenSaver.Inhibit on PATH
//   uninhibit PATH N    -> "released"    its UnInhibit
//   own NAME            -> "owned ID"    takes a well-known name, as a desktop's service does;
//                                        ID is this program's unique name
//   owner NAME          -> "owner ID"    the unique name of the name's owner
//   emit PATH INTERFACE MEMBER u|b|s VALUE
//                       -> "emitted"     sends the signal with one argument, as anybody may
// A call that fails answers "error NAME". It leaves the bus when its input ends or it is killed.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

void answerError(const sd_bus_error &error, int result)
{
    std::printf("error %s\n", error.name ? error.name : std::to_string(result).c_str());
}

} // namespace

int main()
{
    sd_bus *bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, argument;
        words >> command >> argument;
        sd_bus_error error {};
        sd_bus_message *reply = nullptr;
        int result = 0;
        if (command == "inhibit") {
            result = sd_bus_call_method(bus, "org.freedesktop.ScreenSaver", argument.c_str(),
                                        "org.freedesktop.ScreenSaver", "Inhibit", &error, &reply,
                                        "ss", "velmora-test", "a film plays");
            std::uint32_t cookie = 0;
            if (result >= 0 && sd_bus_message_read(reply, "u", &cookie) >= 0)
                std::printf("cookie %u\n", cookie);
            else
                answerError(error, result);
        } else if (command == "uninhibit") {
            std::uint32_t cookie = 0;
            words >> cookie;
            result = sd_bus_call_method(bus, "org.freedesktop.ScreenSaver", argument.c_str(),
                                        "org.freedesktop.ScreenSaver", "UnInhibit", &error, &reply,
                                        "u", cookie);
            if (result >= 0)
                std::printf("released\n");
            else
                answerError(error, result);
        } else if (command == "own") {
            const char *unique = nullptr;
            result = sd_bus_request_name(bus, argument.c_str(), 0);
            if (result >= 0 && sd_bus_get_unique_name(bus, &unique) >= 0)
                std::printf("owned %s\n", unique);
            else
                answerError(error, result);
        } else if (command == "owner") {
            result = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "GetNameOwner", &error, &reply, "s",
                                        argument.c_str());
            const char *owner = nullptr;
            if (result >= 0 && sd_bus_message_read(reply, "s", &owner) >= 0)
                std::printf("owner %s\n", owner);
            else
                answerError(error, result);
        } else if (command == "emit") {
            std::string interface, member, type;
            words >> interface >> member >> type;
            std::string text;
            words >> text;
            const auto value = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
            result = type == "s"  ? sd_bus_emit_signal(bus, argument.c_str(), interface.c_str(),
                                                       member.c_str(), "s", text.c_str())
                    : type == "b" ? sd_bus_emit_signal(bus, argument.c_str(), interface.c_str(),
                                                       member.c_str(), "b", int(value != 0))
                                  : sd_bus_emit_signal(bus, argument.c_str(), interface.c_str(),
                                                       member.c_str(), "u", value);
            if (result >= 0 && sd_bus_flush(bus) >= 0)
                std::printf("emitted\n");
            else
                answerError(error, result);
        } else {
            std::printf("error unknown-command\n");
        }
        std::fflush(stdout);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
