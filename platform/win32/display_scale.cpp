#include "display_scale.h"

#include <windows.h>
#include <shellscalingapi.h>

namespace {

constexpr double TwipsPerInch = 1440.0;
constexpr double StandardDpi = 96.0;

} // namespace

double twipsPerPixel()
{
    // Per-monitor DPI aware (the manifest says so), the program is told the monitor's real DPI
    // rather than a stretched 96.
    const HMONITOR primary = MonitorFromPoint(POINT {0, 0}, MONITOR_DEFAULTTOPRIMARY);
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (FAILED(GetDpiForMonitor(primary, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0)
        return TwipsPerInch / StandardDpi;
    return TwipsPerInch / dpiX;
}
