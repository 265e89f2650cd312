#include "program.h"
#include "start_up.h"
#include "win32_platform.h"

#include <windows.h>
#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // The themed controls of common controls 6, which the manifest asks for.
    const INITCOMMONCONTROLSEX controls {sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    Win32Platform platform;
    Program program(platform);
    // Windows has no saver daemon that lends its window.
    if (!program.Start(planStartUp(Win32Platform::argumentText(), {})))
        return program.exitStatus();
    platform.runEventLoop();
}
