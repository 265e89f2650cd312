#include "program.h"
#include "qt_platform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QtPlatform platform;
    Program program(platform);
    if (!program.Start())
        return program.exitStatus();
    return application.exec();
}
