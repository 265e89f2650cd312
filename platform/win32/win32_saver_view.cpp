#include "win32_saver_view.h"

#include "resource_ids.h"
#include "view_window.h"
#include "saver_window.h"
#include "win32_platform.h"

#include <windowsx.h>

#include <cstring>
#include <optional>

namespace {

constexpr wchar_t ClassName[] = L"VelmoraSaver";
// Posted by show(): the window is activated once it is up, from the event loop, as a toolkit
// would report it.
constexpr UINT ActivateMessage = WM_APP + 1;
// Wine sends no WM_DISPLAYCHANGE when monitors go and come, so the window looks twice a second
// (asking the system costs a round trip to the Wine server each time, too dear for every tick).
constexpr UINT_PTR DisplayCheckTimerId = TickTimer::TimerId + 1;
constexpr UINT DisplayCheckMilliseconds = 500;
// The bounds of a window's coordinates; beyond them lies no screen that input could reach.
constexpr LONG FarthestCoordinate = 32767;

// The virtual screen as the system reports it; nothing while it reports no monitor, or an
// absurd place for the screen (Wine gives the largest integers then).
std::optional<RECT> virtualScreen()
{
    const long long left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const long long top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const long long right = left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const long long bottom = top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const auto reachable = [](long long coordinate) {
        return coordinate >= -FarthestCoordinate && coordinate <= FarthestCoordinate;
    };
    if (GetSystemMetrics(SM_CMONITORS) < 1 || right <= left || bottom <= top || !reachable(left)
        || !reachable(top) || !reachable(right) || !reachable(bottom))
        return std::nullopt;
    return RECT {LONG(left), LONG(top), LONG(right), LONG(bottom)};
}

Point positionOf(LPARAM lParam)
{
    return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

HWND createWindow()
{
    registerViewClass<Win32SaverView>(ClassName, VELMORA_SAVER_ICON,
                                      static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return CreateWindowExW(WS_EX_TOPMOST, ClassName, L"Velmora", WS_POPUP, 0, 0, 0, 0, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

} // namespace

Win32SaverView::Win32SaverView(Form1 &form1, Win32Platform &platform)
    : m_form1(form1)
    , m_platform(platform)
    , m_window(createWindow())
    , m_timer(m_window, [this] { tick(); })
    , m_picture(static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr),
                                                MAKEINTRESOURCEW(VELMORA_DROP_BITMAP), IMAGE_BITMAP,
                                                0, 0, LR_CREATEDIBSECTION)))
    , m_sprites(m_window, m_picture, DropField::DropTotal)
{
    // Until here the window's few messages of its creation went to the default handling.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    coverVirtualScreen();
    // The system sends the state at once, and each change after.
    m_displayPower = RegisterPowerSettingNotification(m_window, &GUID_CONSOLE_DISPLAY_STATE,
                                                      DEVICE_NOTIFY_WINDOW_HANDLE);
}

Win32SaverView::~Win32SaverView()
{
    if (m_displayPower)
        UnregisterPowerSettingNotification(m_displayPower);
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    m_timer.stop();
    DestroyWindow(m_window);
    DeleteObject(m_picture);
}

bool Win32SaverView::coverVirtualScreen()
{
    // Every monitor: blanking one and not the others is no screen saver.
    const std::optional<RECT> screen = virtualScreen();
    if (screen)
        m_cover = *screen;
    RECT place;
    GetWindowRect(m_window, &place);
    const bool same = screen.has_value() == m_hadScreen && EqualRect(&place, &m_cover);
    m_hadScreen = screen.has_value();
    if (same)
        return false;
    // Placed afresh even where it already is: Wine keeps the pixels drawn while no monitor was
    // reported from ever reaching the screen until the window is placed again.
    SetWindowPos(m_window, HWND_TOPMOST, m_cover.left, m_cover.top, m_cover.right - m_cover.left,
                 m_cover.bottom - m_cover.top, SWP_NOACTIVATE | SWP_FRAMECHANGED);
    RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    return true;
}

void Win32SaverView::show()
{
    SetTimer(m_window, DisplayCheckTimerId, DisplayCheckMilliseconds, nullptr);
    ShowWindow(m_window, SW_SHOW);
    UpdateWindow(m_window);
    PostMessageW(m_window, ActivateMessage, 0, 0);
}

void Win32SaverView::hide()
{
    ShowWindow(m_window, SW_HIDE);
}

Size Win32SaverView::sizeInPixels() const
{
    RECT rect;
    GetWindowRect(m_window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void Win32SaverView::grabKeyboard()
{
    // Keys come to the foreground window, which handles them by doing nothing.
    SetForegroundWindow(m_window);
    SetFocus(m_window);
}

void Win32SaverView::startTimer(int milliseconds)
{
    m_timer.start(unsigned(milliseconds));
}

void Win32SaverView::stopTimer()
{
    m_timer.stop();
}

void Win32SaverView::tick()
{
    // As with a toolkit's timer, a tick that is due while one runs waits for it to end rather
    // than starting inside it.
    if (m_ticking)
        return;
    m_ticking = true;
    m_tickLog.record();
    m_form1.timerTick();
    m_ticking = false;
}

void Win32SaverView::powerSettingChanged(const POWERBROADCAST_SETTING &setting)
{
    DWORD state = 0;
    if (!IsEqualGUID(setting.PowerSetting, GUID_CONSOLE_DISPLAY_STATE)
        || setting.DataLength < sizeof state)
        return;
    std::memcpy(&state, setting.Data, sizeof state);
    // 0 is off, 1 on and 2 dimmed, which still shows the drops.
    m_form1.setUnseen(Form1::Unseen::MonitorOff, state == 0);
}

void Win32SaverView::processPendingEvents()
{
    m_platform.dispatchPendingMessages();
}

LRESULT Win32SaverView::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case ActivateMessage:
        m_form1.activate();
        return 0;
    case WM_TIMER:
        if (wParam == TickTimer::TimerId)
            m_timer.fire();
        else if (wParam == DisplayCheckTimerId && coverVirtualScreen())
            m_form1.displayChanged();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC target = BeginPaint(m_window, &paint);
        m_sprites.paint(target, paint.rcPaint);
        EndPaint(m_window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        // The paint covers it, black and drops in one go.
        return 1;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        m_form1.mouseDown(positionOf(lParam));
        return 0;
    case WM_MOUSEMOVE:
        m_form1.mouseMove(positionOf(lParam));
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
        // Keys do nothing, Alt+F4 and Alt+Space included.
        return 0;
    case WM_SYSCOMMAND:
        // No second saver over this one.
        if ((wParam & 0xFFF0) == SC_SCREENSAVE)
            return 0;
        break;
    case WM_CLOSE:
        m_form1.unload();
        return 0;
    case WM_ENDSESSION:
        if (wParam)
            m_platform.terminationRequested();
        return 0;
    case WM_POWERBROADCAST:
        if (wParam != PBT_POWERSETTINGCHANGE || !lParam)
            break;
        powerSettingChanged(*reinterpret_cast<const POWERBROADCAST_SETTING *>(lParam));
        return TRUE;
    case WM_DISPLAYCHANGE:
    case WM_DPICHANGED:
        coverVirtualScreen();
        m_form1.displayChanged();
        return 0;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}
