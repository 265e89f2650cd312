#pragma once

#include <optional>

// QT_FONT_DPI, the scale that Qt lays its widgets out at whatever the display says, read as Qt
// reads it (a whole number, in any base C accepts); empty when it is not set or is no plausible
// scale (geometry.h), which counts as not set, as the front ends take Xft.dpi.
std::optional<int> plausibleQtFontDpi();

void setQtFontDpi(int dotsPerInch);

// Takes a QT_FONT_DPI that is no plausible scale away before Qt starts, so that Qt goes by the
// display's own; at 100 000 it would ask for pictures of gigabytes.
void disregardImplausibleQtFontDpi();
