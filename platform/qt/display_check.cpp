#include "display_check.h"

#ifdef VELMORA_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace {

// Qt picks its platform from QT_QPA_PLATFORM (a list, tried in order), else from the session
// type, else it takes X11.
bool qtOpensX11Display()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return std::string_view(platform).starts_with("xcb");
    const char *session = std::getenv("XDG_SESSION_TYPE");
    return !session || std::string_view(session) != "wayland";
}

} // namespace

std::optional<std::string> displayOpenFailure()
{
    if (!qtOpensX11Display())
        return std::nullopt;
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name)
        return "cannot open an X display: DISPLAY is not set";
    xcb_connection_t *connection = xcb_connect(name, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (!failed)
        return std::nullopt;
    return "cannot open the X display \"" + std::string(name) + '"';
}

#else

std::optional<std::string> displayOpenFailure()
{
    return std::nullopt;
}

#endif
