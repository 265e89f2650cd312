/*
 * Divides by the primary screen's ratio and rounds to nearest: at 1.5, 1921 pixels become 1281.
 */
#include "x11_logical_size.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

Size x11LogicalSize(int width, int height)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    return {static_cast<std::int32_t>(std::lround(width / ratio)),
            static_cast<std::int32_t>(std::lround(height / ratio))};
}
