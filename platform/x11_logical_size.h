#pragma once

#include <QSize>

// A size in the X server's pixels as Qt's windows take it, in logical pixels.
QSize x11LogicalSize(int width, int height);
