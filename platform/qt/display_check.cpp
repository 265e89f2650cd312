/*
 * Looks at the X display through a short xcb connection of its own, before Qt opens one. Both
 * public functions first ask qtOpensX11Display() and do nothing when Qt is to use another
 * platform. One reports a display that cannot be opened; the other reads Xft.dpi and overrides an
 * implausible value through QT_FONT_DPI. Built without xcb, neither checks anything.
 */
#include "display_check.h"

#ifdef VELMORA_HAVE_XCB
#include "geometry.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Qt picks its platform from QT_QPA_PLATFORM (a list, tried in order), else from the session
// type, else it takes X11.
bool qtOpensX11Display()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    // Only the head of the list decides: "xcb;wayland" counts as X11, "wayland;xcb" does not.
    if (platform && *platform)
        return std::string_view(platform).starts_with("xcb");
    const char *session = std::getenv("XDG_SESSION_TYPE");
    return !session || std::string_view(session) != "wayland";
}

// The value of Xft.dpi in the resources that xrdb keeps on the root window, as Qt reads them.
std::optional<double> fontDotsPerInch(xcb_connection_t *connection, int screenNumber)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen that the display name selected; rem reaches 0 if there are fewer screens
    // than that.
    for (; screens.rem && screenNumber > 0; --screenNumber)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return std::nullopt;
    // In 32-bit units: far more than any resource database holds.
    constexpr std::uint32_t Length = 1 << 22;
    // xcb allocates the reply with malloc(), so it is released with free().
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, false, screens.data->root,
                                                    XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0,
                                                    Length),
                                   nullptr),
            &std::free);
    if (!reply)
        return std::nullopt;
    std::string_view resources(static_cast<const char *>(xcb_get_property_value(reply.get())),
                               std::size_t(xcb_get_property_value_length(reply.get())));
    constexpr std::string_view Name = "Xft.dpi:";
    while (!resources.empty()) {
        // A last line without a newline gives npos, cut here to the remaining length. The second
        // min() keeps the step past the newline within the text: with 12 characters left and no
        // newline, it removes 12, not 13.
        const std::size_t lineEnd = std::min(resources.find('\n'), resources.size());
        std::string_view line = resources.substr(0, lineEnd);
        resources.remove_prefix(std::min(lineEnd + 1, resources.size()));
        if (!line.starts_with(Name))
            continue;
        line.remove_prefix(Name.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // from_chars() skips no leading blanks, hence the loop above, and ignores the locale, so
        // "96.5" reads the same everywhere. A value that is no number leaves the search going on
        // to later lines.
        double value = 0;
        if (std::from_chars(line.data(), line.data() + line.size(), value).ec == std::errc())
            return value;
    }
    return std::nullopt;
}

} // namespace

void disregardImplausibleFontDpi()
{
    const char *name = std::getenv("DISPLAY");
    if (!qtOpensX11Display() || std::getenv("QT_FONT_DPI") || !name)
        return;
    int screenNumber = 0;
    // xcb_connect() never returns null; a failed connection is an object too, which needs
    // xcb_disconnect() like a good one.
    xcb_connection_t *connection = xcb_connect(name, &screenNumber);
    const std::optional<double> dotsPerInch = xcb_connection_has_error(connection)
            ? std::nullopt
            : fontDotsPerInch(connection, screenNumber);
    xcb_disconnect(connection);
    // The standard scale is what Qt takes when Xft.dpi is not set.
    if (dotsPerInch && !isPlausibleDotsPerInch(*dotsPerInch))
        ::setenv("QT_FONT_DPI", std::to_string(int(StandardDotsPerInch)).c_str(), 1);
}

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

void disregardImplausibleFontDpi() { }

#endif
