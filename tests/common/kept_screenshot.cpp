/*
 * Files a picture for someone to look at after a test.
 */
#include "kept_screenshot.h"

#include <QCoreApplication>
#include <QDir>

QString keepScreenshot(const QImage &image, const QString &name)
{
    const QString directory = qEnvironmentVariableIsSet("VELMORA_X11_SCREENSHOTS")
            ? qEnvironmentVariable("VELMORA_X11_SCREENSHOTS")
            : QDir::tempPath();
    // The process id keeps test processes apart; the same name used again within one process
    // overwrites the earlier picture.
    const QString path = QDir(directory).filePath(
            QStringLiteral("%1-%2.png").arg(name).arg(QCoreApplication::applicationPid()));
    return image.save(path) ? path : QStringLiteral("(could not save %1)").arg(path);
}
