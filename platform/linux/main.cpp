/*
 * Plans the start from the arguments and XSCREENSAVER_WINDOW, then offers it to Wayland first and
 * to X11 second.
 */
#include "exit_status.h"
#include "start_up.h"
#include "termination_signals.h"
#include "wayland_saver.h"
#include "xcb_front_end.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The arguments as one text, as the start-up reads them.
std::string argumentText(int argc, char *argv[])
{
    std::string text;
    for (int i = 1; i < argc; ++i)
        text += (i > 1 ? " " : "") + std::string(argv[i]);
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    catchTerminationSignals(ExitNormal);
    const char *host = std::getenv("XSCREENSAVER_WINDOW");
    const StartUp startUp = planStartUp(argumentText(argc, argv), host ? host : "");
    // Any status, 0 included, means Wayland took the run and it is over; only an empty optional
    // leads on to X11.
    if (const std::optional<int> status = runOnWayland(argc, argv, startUp))
        return *status;
    return runOnX11(argc, argv, startUp);
}
