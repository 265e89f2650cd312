#pragma once

#include <optional>
#include <string>

// Qt's X11 platform aborts the process when it cannot reach the X server. Asked before Qt
// starts: why the X display that Qt would open cannot be opened, in one line naming it; nothing
// when it opens, or when Qt is to use another platform.
std::optional<std::string> displayOpenFailure();

// Qt scales everything by the X resource Xft.dpi, whatever it says. Asked before Qt starts: an
// implausible one (isPlausibleDotsPerInch) is made to count as not set, unless QT_FONT_DPI
// already overrides it.
void disregardImplausibleFontDpi();
