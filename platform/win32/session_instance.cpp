#include "session_instance.h"

#include <windows.h>

#include <string>

bool earlierInstanceInSession(std::wstring_view name)
{
    // "Local\" is this session's namespace: another user's saver on the same machine is not
    // an earlier instance.
    const std::wstring objectName = L"Local\\" + std::wstring(name);
    // Never closed: the claim lasts as long as the process.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, objectName.c_str());
    if (!mutex)
        // A mutex that another account made and we may not open is still someone's claim; any
        // other failure must not keep the screen from blanking.
        return GetLastError() == ERROR_ACCESS_DENIED;
    return GetLastError() == ERROR_ALREADY_EXISTS;
}
