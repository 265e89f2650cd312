#include "wayland_saver.h"

#include "exit_status.h"
#include "program.h"
#include "start_up.h"
#include "wayland_platform.h"

#include <wayland-client.h>

#include <cstdlib>

namespace {

// Without either variable libwayland would try a default socket, which an X11 session may
// have lying about.
wl_display *connectToSession()
{
    const char *name = std::getenv("WAYLAND_DISPLAY");
    const char *socket = std::getenv("WAYLAND_SOCKET");
    if ((!name || !*name) && (!socket || !*socket))
        return nullptr;
    return wl_display_connect(nullptr);
}

} // namespace

bool waylandSessionAnswers()
{
    wl_display *display = connectToSession();
    if (!display)
        return false;
    const bool answers = wl_display_roundtrip(display) >= 0;
    wl_display_disconnect(display);
    return answers;
}

std::optional<int> runWaylandSaver(const StartUp &startUp)
{
    if (startUp.command != CommandSwitch::Show || startUp.hostWindowId || startUp.hostTextInvalid)
        return std::nullopt;
    wl_display *display = connectToSession();
    if (!display)
        return std::nullopt;
    if (wl_display_roundtrip(display) < 0) {
        wl_display_disconnect(display);
        return std::nullopt;
    }
    int status;
    {
        WaylandPlatform platform(display);
        if (const std::optional<std::string> reason = platform.unsupported()) {
            platform.printError(*reason);
            status = ExitNoDisplay;
        } else {
            Program program(platform);
            status = program.Start(startUp) ? platform.run() : program.exitStatus();
        }
    }
    wl_display_disconnect(display);
    return status;
}
