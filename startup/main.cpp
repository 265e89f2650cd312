#include "command_switch.h"
#include "display_check.h"
#include "exit_status.h"
#include "program.h"
#include "qt_platform.h"
#include "termination_signals.h"

#include <QApplication>

#include <memory>

namespace {

// The saver itself shows no widget; without the widget layer every tick passes through less code
// and the process starts sooner and smaller. Only the first argument can hold the switch's first
// two characters.
std::unique_ptr<QGuiApplication> makeApplication(int &argc, char *argv[])
{
    if (argc > 1 && ParseSwitch(QString::fromLocal8Bit(argv[1])) == CommandSwitch::Show)
        return std::make_unique<QGuiApplication>(argc, argv);
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace

int main(int argc, char *argv[])
{
    catchTerminationSignals(ExitNormal);
    QtPlatform platform;
    if (const std::optional<std::string> failure = displayOpenFailure()) {
        platform.printError(QString::fromStdString(*failure));
        return ExitNoDisplay;
    }
    const std::unique_ptr<QGuiApplication> application = makeApplication(argc, argv);
    // Every move the window system reports counts towards the one that ends the saver; xcb
    // would otherwise merge the moves that queue up while a tick runs. Only after the
    // application is built: building it turns the merging on.
    QGuiApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    Program program(platform);
    if (!program.Start())
        return program.exitStatus();
    return application->exec();
}
