/*
 * Asks Windows for the message that belongs to an error code and trims its ending.
 */
#include "system_error.h"

#include <windows.h>

#include <cwctype>

std::wstring systemErrorText(unsigned long code)
{
    wchar_t *buffer = nullptr;
    const DWORD length
            = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                     | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    if (length == 0)
        return L"error " + std::to_wstring(code);
    std::wstring text(buffer, length);
    LocalFree(buffer);
    // From the back, so "Access is denied.\r\n" loses its line end first and then its full stop.
    while (!text.empty() && (text.back() == L'.' || std::iswspace(text.back())))
        text.pop_back();
    return text;
}
