#pragma once

#include <QImage>
#include <QString>

// Saves the image as a PNG in $VELMORA_X11_SCREENSHOTS (for the Wayland tests too), or in the
// temporary directory when that is not set, and returns the file's path for a message.
QString keepScreenshot(const QImage &image, const QString &name);
