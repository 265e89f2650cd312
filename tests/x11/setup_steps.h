#pragma once

#include "dialog_measures.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class VelmoraRun;
class VirtualDisplay;
class Xdotool;

// Once the X server has moved the keyboard focus to the dialog, the program takes a moment more
// to make the dialog its active window.
constexpr int FocusSettleMilliseconds = 300;

// Starts the setup and returns its window once it is mapped and painted, wherever a window
// manager has put it.
std::optional<quint32> startSetup(const VirtualDisplay &display, Xdotool &user, VelmoraRun &run,
                                  const QStringList &arguments);

// The count label as the screen shows it, the dialog being `window`.
QImage countBox(const VirtualDisplay &display, quint32 window);

// Presses the key and returns the count box's new look; null when it never changed.
QImage pressAndWatchCount(const VirtualDisplay &display, Xdotool &user, quint32 window,
                          const QString &key, const QImage &before);

// Empty when the file cannot be read.
QByteArray fileContents(const QString &path);
