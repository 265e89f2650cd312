#include "display_check.h"
#include "exit_status.h"
#include "program.h"
#include "qt_platform.h"
#include "start_up.h"
#include "termination_signals.h"
#ifdef VELMORA_HAVE_WAYLAND
#include "wayland_saver.h"
#endif

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// Qt offers no layer shell, so the saver shows on Wayland only through its own front end: Qt's
// saver comes up on X11 alone, never as a Wayland window. The setup dialog and the message box
// take Qt's Wayland platform where a compositor answers.
void chooseQtPlatform(const StartUp &startUp)
{
    const char *chosen = std::getenv("QT_QPA_PLATFORM");
    const bool unset = !chosen || !*chosen;
    if (startUp.command == CommandSwitch::Show) {
        if (unset || std::string_view(chosen).find("wayland") != std::string_view::npos)
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return;
    }
#ifdef VELMORA_HAVE_WAYLAND
    if (unset && waylandSessionAnswers())
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    catchTerminationSignals(ExitNormal);
    const char *host = std::getenv("XSCREENSAVER_WINDOW");
    const StartUp startUp = planStartUp(argumentText(argc, argv), host ? host : "");
#ifdef VELMORA_HAVE_WAYLAND
    if (const std::optional<int> status = runWaylandSaver(startUp))
        return *status;
#endif
    chooseQtPlatform(startUp);
    QtPlatform platform;
    if (const std::optional<std::string> failure = displayOpenFailure()) {
        platform.printError(*failure);
        return ExitNoDisplay;
    }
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
