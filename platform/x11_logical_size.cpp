/*
 * Divides by the primary screen's pixel ratio and rounds, 1921 at 2.0 giving 961; without a screen
 * the size stays as it is.
 */
#include "x11_logical_size.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

QSize x11LogicalSize(int width, int height)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    return {static_cast<int>(std::lround(width / ratio)),
            static_cast<int>(std::lround(height / ratio))};
}
