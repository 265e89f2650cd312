#include "display_check.h"
#include "exit_status.h"
#include "program.h"
#include "qt_messages.h"
#include "qt_platform.h"
#include "start_up.h"
#include "termination_signals.h"

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

// What QCoreApplication::arguments() gives once it exists, taken before: the start-up's decision
// picks which application to make.
std::string argumentText(int argc, char *argv[])
{
    std::string text;
    for (int i = 1; i < argc; ++i)
        text += (i > 1 ? " " : "") + QString::fromLocal8Bit(argv[i]).toStdString();
    return text;
}

// The saver itself shows no widget; without the widget layer every tick passes through less code
// and the process starts sooner and smaller.
std::unique_ptr<QGuiApplication> makeApplication(int &argc, char *argv[], const StartUp &startUp)
{
    if (!startUp.needsWidgets())
        return std::make_unique<QGuiApplication>(argc, argv);
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace

int main(int argc, char *argv[])
{
    catchTerminationSignals(ExitNormal);
    sendQtMessagesToStandardError();
    const char *host = std::getenv("XSCREENSAVER_WINDOW");
    const StartUp startUp = planStartUp(argumentText(argc, argv), host ? host : "");
    QtPlatform platform;
    if (const std::optional<std::string> failure = displayOpenFailure()) {
        platform.printError(*failure);
        return ExitNoDisplay;
    }
    disregardImplausibleFontDpi();
    const std::unique_ptr<QGuiApplication> application = makeApplication(argc, argv, startUp);
    // Every move the window system reports counts towards the one that ends the saver; xcb
    // would otherwise merge the moves that queue up while a tick runs. Only after the
    // application is built: building it turns the merging on.
    QGuiApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    Program program(platform);
    if (!program.Start(startUp))
        return program.exitStatus();
    return application->exec();
}
