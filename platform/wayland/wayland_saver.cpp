#include "wayland_saver.h"

#include "exit_status.h"
#include "standard_streams.h"
#include "start_up.h"
#include "wayland_platform.h"
#include "widget_services.h"

#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Without either variable libwayland would try a default socket, which an X11 session may
// have lying about. errno tells why a connection failed.
wl_display *connectToSession()
{
    errno = 0;
    const char *name = std::getenv("WAYLAND_DISPLAY");
    const char *socket = std::getenv("WAYLAND_SOCKET");
    if ((!name || !*name) && (!socket || !*socket))
        return nullptr;
    return wl_display_connect(nullptr);
}

} // namespace

std::optional<int> runOnWayland(int &argc, char **argv, const StartUp &startUp)
{
    // Daemons' windows are X11's.
    if (startUp.hostWindowId || startUp.hostTextInvalid)
        return std::nullopt;
    wl_display *display = connectToSession();
    // Short of descriptors, the compositor is there all the same: the X11 front end would only
    // blame a display that is not the session's.
    if (!display && (errno == EMFILE || errno == ENFILE)) {
        printErrorLine(std::string("cannot connect to the Wayland compositor: ")
                       + std::strerror(errno));
        return ExitNoDisplay;
    }
    if (!display)
        return std::nullopt;
    if (wl_display_roundtrip(display) < 0) {
        wl_display_disconnect(display);
        return std::nullopt;
    }
    // The dialog and the box as the compositor's own windows, unless the user chose otherwise.
    const char *qtPlatform = std::getenv("QT_QPA_PLATFORM");
    if (startUp.needsWidgets() && (!qtPlatform || !*qtPlatform))
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    int status;
    {
        WaylandPlatform platform(display);
        const std::optional<std::string> reason = platform.unsupported();
        if (reason && startUp.command == CommandSwitch::Show) {
            platform.printError(*reason);
            status = ExitNoDisplay;
        } else {
            status = runProgram(platform, platform.widgets(), startUp, argc, argv);
        }
    }
    wl_display_disconnect(display);
    return status;
}
