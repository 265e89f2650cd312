#include "xcb_front_end.h"

#include "event_loop.h"
#include "exit_status.h"
#include "geometry.h"
#include "program.h"
#include "standard_error.h"
#include "start_up.h"
#include "widget_module.h"
#include "widgets.h"
#include "xcb_connection.h"
#include "xcb_platform.h"
#include "xft_dpi.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

int runOnX11(int &argc, char **argv, const StartUp &startUp)
{
    std::string failure;
    const std::unique_ptr<XcbConnection> connection = XcbConnection::open(failure);
    if (!connection) {
        StandardError::print(failure);
        return ExitNoDisplay;
    }
    EventLoop loop;
    loop.add(*connection);
    XcbPlatform platform(*connection, loop);
    // Nothing can be put back without a server.
    connection->onBroken([&platform, &connection] {
        platform.printError("lost the connection to the X display \"" + connection->name() + '"');
        platform.endProcess(ExitNoDisplay);
    });

    std::unique_ptr<WidgetModule> widgets;
    if (startUp.needsWidgets()) {
        // Qt scales its widgets by Xft.dpi whatever it says; an implausible one counts as not
        // set there too, unless QT_FONT_DPI overrides it.
        const std::optional<double> dpi = xftDpi(connection->get());
        if (dpi && !isPlausibleDotsPerInch(*dpi))
            ::setenv("QT_FONT_DPI", std::to_string(int(StandardDotsPerInch)).c_str(), 0);
        widgets = std::make_unique<WidgetModule>(platform.programDirectory(), &argc, argv);
        platform.useWidgets(*widgets);
        if (!widgets->widgets() && startUp.command == CommandSwitch::Setup) {
            platform.printError("cannot show the setup dialog: " + widgets->failure());
            return ExitNoSetupDialog;
        }
    }
    Program program(platform);
    if (!program.Start(startUp))
        return program.exitStatus();
    return widgets ? widgets->widgets()->run() : loop.run();
}
