#pragma once

#include "geometry.h"

// A size in the X server's pixels as Qt's windows take it, in logical pixels.
Size x11LogicalSize(int width, int height);
