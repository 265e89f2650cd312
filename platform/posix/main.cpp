#include "exit_status.h"
#include "start_up.h"
#include "termination_signals.h"
#include "xcb_front_end.h"
#ifdef VELMORA_HAVE_WAYLAND
#include "wayland_saver.h"
#endif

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

#ifdef VELMORA_HAVE_WAYLAND
// The setup dialog and the message box take Qt's Wayland platform where a compositor answers,
// unless QT_QPA_PLATFORM says otherwise.
void chooseQtPlatform(const StartUp &startUp)
{
    const char *chosen = std::getenv("QT_QPA_PLATFORM");
    if (startUp.needsWidgets() && (!chosen || !*chosen) && waylandSessionAnswers())
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    catchTerminationSignals(ExitNormal);
    const char *host = std::getenv("XSCREENSAVER_WINDOW");
    const StartUp startUp = planStartUp(argumentText(argc, argv), host ? host : "");
#ifdef VELMORA_HAVE_WAYLAND
    // Hosted, or with no compositor that answers, the saver is X11's.
    if (const std::optional<int> status = runWaylandSaver(startUp))
        return *status;
    chooseQtPlatform(startUp);
#endif
    return runOnX11(argc, argv, startUp);
}
