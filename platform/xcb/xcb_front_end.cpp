#include "xcb_front_end.h"

#include "event_loop.h"
#include "exit_status.h"
#include "geometry.h"
#include "font_dpi_variable.h"
#include "standard_streams.h"
#include "start_up.h"
#include "widget_services.h"
#include "xcb_colours.h"
#include "xcb_connection.h"
#include "xcb_platform.h"
#include "xft_dpi.h"

#include <memory>
#include <optional>
#include <string>

namespace {

// Qt scales its widgets by Xft.dpi whatever it says: a value the saver takes as not set counts
// as not set for the dialog too, unless a plausible QT_FONT_DPI overrides it anyway.
void disregardImplausibleFontDpi(XcbConnection &connection)
{
    const std::optional<double> dotsPerInch = xftDpi(connection.get());
    if (dotsPerInch && !isPlausibleDotsPerInch(*dotsPerInch) && !plausibleQtFontDpi())
        setQtFontDpi(int(StandardDotsPerInch));
}

// Qt's widgets paint only into true-colour windows of 16 bits or more; elsewhere they show
// black, and a message on standard error says more than a black window does.
std::optional<std::string> whyWidgetsCannotDraw(const XcbConnection &connection)
{
    const xcb_screen_t &screen = connection.screen();
    const xcb_visualtype_t *visual = findVisual(screen, screen.root_visual);
    if (!visual || (visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && screen.root_depth >= 16))
        return std::nullopt;
    return "the X display's " + std::to_string(screen.root_depth)
            + "-bit colours are not the true colour of 16 bits or more that the widgets need";
}

} // namespace

int runOnX11(int &argc, char **argv, const StartUp &startUp)
{
    std::string failure;
    const std::unique_ptr<XcbConnection> connection = XcbConnection::open(failure);
    if (!connection) {
        printErrorLine(failure);
        return ExitNoDisplay;
    }
    EventLoop loop(ExitNoDisplay);
    loop.add(*connection);
    WidgetServices widgets(loop);
    XcbPlatform platform(*connection, loop, widgets);
    // Nothing can be put back without a server.
    connection->onBroken([&platform, &connection] {
        platform.printError("lost the connection to the X display \"" + connection->name() + '"');
        platform.endProcess(ExitNoDisplay);
    });

    if (startUp.needsWidgets()) {
        disregardImplausibleFontDpi(*connection);
        if (const std::optional<std::string> reason = whyWidgetsCannotDraw(*connection))
            widgets.ruleOut(*reason);
    }
    return runProgram(platform, widgets, startUp, argc, argv);
}
