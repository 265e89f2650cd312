#include "program.h"
#include "qt_platform.h"
#include "start_up.h"

#include <QApplication>

#include <cstdlib>
#include <memory>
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
    const char *host = std::getenv("XSCREENSAVER_WINDOW");
    const StartUp startUp = planStartUp(argumentText(argc, argv), host ? host : "");
    const std::unique_ptr<QGuiApplication> application = makeApplication(argc, argv, startUp);
    QtPlatform platform;
    Program program(platform);
    if (!program.Start(startUp))
        return program.exitStatus();
    return application->exec();
}
