// What the Windows tests cannot see from X: a window's place, styles, owner and controls as
// Windows itself reports them. Runs under Wine in the same session as the program under test.
//
//     velmora_probe window TITLE   waits for the top-level window and prints it, one fact a line:
//                                  "rect L T R B", "client L T" (the client area's top-left on
//                                  the screen), "styles caption sysmenu ...", "owner N",
//                                  "handle N", then
//                                  "control CLASS L T W H TEXT" for each child, in the client
//                                  area's pixels; exits 1 when no such window comes
//     velmora_probe monitors       prints how many monitors the system reports
//     velmora_probe owner          shows a window of its own to own a dialog, prints its handle
//                                  in decimal and runs until it is ended
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <cwchar>
#include <string>
#include <utility>

namespace {

constexpr DWORD WaitMilliseconds = 20000;

void print(const std::wstring &line)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string text(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), text.data(), size, nullptr,
                        nullptr);
    std::printf("%s\n", text.c_str());
}

// Asked of the window's own thread, which works across processes for every class.
std::wstring textOf(HWND window)
{
    wchar_t text[512] {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, WaitMilliseconds, &length);
    std::wstring escaped;
    for (const wchar_t *c = text; *c; ++c)
        escaped += *c == L'\n' ? std::wstring(L"\\n") : std::wstring(1, *c);
    return escaped;
}

BOOL CALLBACK printControl(HWND control, LPARAM parent)
{
    wchar_t className[64] {};
    GetClassNameW(control, className, int(std::size(className)));
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, reinterpret_cast<HWND>(parent), reinterpret_cast<POINT *>(&rect), 2);
    print(L"control " + std::wstring(className) + L" " + std::to_wstring(rect.left) + L" "
          + std::to_wstring(rect.top) + L" " + std::to_wstring(rect.right - rect.left) + L" "
          + std::to_wstring(rect.bottom - rect.top) + L" " + textOf(control));
    return TRUE;
}

struct Search
{
    const wchar_t *title;
    HWND found = nullptr;
};

// A program can have hidden windows of the same title; only a shown one counts.
BOOL CALLBACK matchWindow(HWND window, LPARAM search)
{
    auto &wanted = *reinterpret_cast<Search *>(search);
    wchar_t title[256] {};
    GetWindowTextW(window, title, int(std::size(title)));
    if (!IsWindowVisible(window) || std::wcscmp(title, wanted.title) != 0)
        return TRUE;
    wanted.found = window;
    return FALSE;
}

int printWindow(const wchar_t *title)
{
    Search search {title};
    for (DWORD waited = 0; !search.found && waited < WaitMilliseconds; waited += 50) {
        EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            Sleep(50);
    }
    const HWND window = search.found;
    if (!window)
        return 1;
    RECT rect;
    GetWindowRect(window, &rect);
    print(L"rect " + std::to_wstring(rect.left) + L" " + std::to_wstring(rect.top) + L" "
          + std::to_wstring(rect.right) + L" " + std::to_wstring(rect.bottom));
    POINT client {0, 0};
    ClientToScreen(window, &client);
    print(L"client " + std::to_wstring(client.x) + L" " + std::to_wstring(client.y));
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    std::wstring styles = L"styles";
    const std::pair<LONG_PTR, const wchar_t *> names[]
            = {{WS_CAPTION, L" caption"},         {WS_SYSMENU, L" sysmenu"},
               {WS_MINIMIZEBOX, L" minimizebox"}, {WS_MAXIMIZEBOX, L" maximizebox"},
               {WS_THICKFRAME, L" thickframe"},   {WS_POPUP, L" popup"},
               {WS_DISABLED, L" disabled"}};
    for (const auto &[bit, name] : names) {
        if ((style & bit) == bit)
            styles += name;
    }
    print(styles);
    print(L"owner "
          + std::to_wstring(reinterpret_cast<std::uintptr_t>(GetWindow(window, GW_OWNER))));
    print(L"handle " + std::to_wstring(reinterpret_cast<std::uintptr_t>(window)));
    EnumChildWindows(window, printControl, reinterpret_cast<LPARAM>(window));
    return 0;
}

int showOwner()
{
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VelmoraProbeOwner";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Velmora Probe Owner",
                                        WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 640, 480, nullptr,
                                        nullptr, windowClass.hInstance, nullptr);
    std::printf("%llu\n",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t *argv[])
{
    // Places in the pixels the program under test sees, which is per-monitor aware too.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"window" && argc == 3)
        return printWindow(argv[2]);
    if (command == L"monitors") {
        std::printf("%d\n", GetSystemMetrics(SM_CMONITORS));
        return 0;
    }
    if (command == L"owner")
        return showOwner();
    std::fprintf(stderr, "usage: velmora_probe window TITLE | monitors | owner\n");
    return 2;
}
