/*
 * Shows the drop-count settings as a window of native child controls laid out from SetupTable, and
 * turns their messages into calls on frmConfig. A control's index in the table is also its index
 * in m_controls, m_fonts and m_borders and, added to FirstControlId, its command id, so one number
 * links a message to its control. The event loop offers keys to handlesDialogKeys() first; other
 * window messages arrive in handle(). Slider moves by the user and by frmConfig meet in
 * setSliderValue(), the one place that reports a change.
 */
#include "win32_setup_view.h"

#include "resource_ids.h"
#include "view_window.h"
#include "setup_dialog.h"
#include "wide_text.h"
#include "win32_platform.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr wchar_t ClassName[] = L"VelmoraSetup";
constexpr double TwipsPerInch = 1440.0;
constexpr double PointsPerInch = 72.0;
// Clear of IDOK and IDCANCEL, which the dialog keys send for Return and Escape: neither is a
// button here.
constexpr int FirstControlId = 100;

COLORREF colourOf(const Colour &colour)
{
    return RGB(colour.red, colour.green, colour.blue);
}

// Table places hold a width and a height, but a RECT wants its right and bottom edges.
RECT pixelsOf(const Rect &twips, TwipsPerPixel scale)
{
    const Rect pixels = toPixels(twips, scale);
    return {pixels.left, pixels.top, pixels.left + pixels.width, pixels.top + pixels.height};
}

HWND createWindow(HWND owner, HBRUSH background, TwipsPerPixel scale, double dpi)
{
    registerViewClass<Win32SetupView>(ClassName, VELMORA_SETUP_ICON, background);
    // A caption and a fixed dialog frame; no control box, so no minimize or maximize box.
    constexpr DWORD Style = WS_POPUP | WS_CAPTION;
    constexpr DWORD ExtendedStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    // The table's size is the inside, as on Linux: the frame goes round it, so that the
    // controls at the bottom are not cut off by the caption.
    const RECT place = pixelsOf(SetupTable::Place, scale);
    RECT outline {0, 0, place.right - place.left, place.bottom - place.top};
    // The call moves left and top below zero to make room for the frame, so the outer size is
    // right minus left and bottom minus top, not right and bottom alone.
    AdjustWindowRectExForDpi(&outline, Style, FALSE, ExtendedStyle, UINT(std::lround(dpi)));
    return CreateWindowExW(ExtendedStyle, ClassName, toWide(SetupTable::Caption).c_str(), Style,
                           place.left, place.top, outline.right - outline.left,
                           outline.bottom - outline.top, owner, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

} // namespace

// The members are initialised in the order the header declares them, and createWindow() needs
// m_dpi and m_background, so both must stay declared before m_window. The dpi follows from the
// scale: 15 twips a pixel give 1440 / 15 = 96.
Win32SetupView::Win32SetupView(frmConfig &dialog, Win32Platform &platform, HWND owner)
    : m_dialog(dialog)
    , m_platform(platform)
    , m_dpi(TwipsPerInch / platform.twipsPerPixel().y)
    , m_background(CreateSolidBrush(colourOf(SetupTable::Background)))
    , m_window(createWindow(owner, m_background, platform.twipsPerPixel(), m_dpi))
{
    // Until here the window's few messages of its creation went to the default handling.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    createControls();
}

// Clearing the pointer first sends the messages of the window's destruction to the default
// handling instead of a half-destroyed view. The fonts and the brush go last, as the window and
// its children, which DestroyWindow takes with it, use them until then.
Win32SetupView::~Win32SetupView()
{
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
    for (HFONT font : m_fonts)
        DeleteObject(font);
    DeleteObject(m_background);
}

// The negative height asks for the height of the characters rather than of the line's cell: 9
// points at 96 dpi are 9 * 96 / 72 = 12, passed as -12. The caller owns the font.
HFONT Win32SetupView::createFont(const Font &font) const
{
    return CreateFontW(-int(std::lround(font.points * m_dpi / PointsPerInch)), 0, 0, 0,
                       font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, toWide(font.face).c_str());
}

// Controls are made in table order, which is also the order Tab visits the slider and the buttons
// in. Needs m_window, their parent.
void Win32SetupView::createControls()
{
    const TwipsPerPixel scale = m_platform.twipsPerPixel();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    for (int index = 0; index < ControlCount; ++index) {
        const Control &control = SetupTable::Controls[index];
        // A label unless the kind says otherwise.
        const wchar_t *className = L"STATIC";
        // Labels draw themselves, for the table's colours, borders and wrapping.
        DWORD style = WS_CHILD | WS_VISIBLE | SS_OWNERDRAW;
        if (control.kind == ControlKind::Slider) {
            className = L"SCROLLBAR";
            style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | SBS_HORZ;
        } else if (control.kind == ControlKind::Button) {
            className = L"BUTTON";
            style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
        }
        const RECT place = pixelsOf(control.place, scale);
        m_controls[index] = CreateWindowExW(
                0, className, toWide(control.caption).c_str(), style, place.left, place.top,
                place.right - place.left, place.bottom - place.top, m_window,
                reinterpret_cast<HMENU>(INT_PTR(FirstControlId + index)), instance, nullptr);
        // WM_SETFONT does not hand the font over, so it is kept in m_fonts for the destructor to
        // delete.
        m_fonts[index] = createFont(control.font.value_or(SetupTable::DialogFont));
        SendMessageW(m_controls[index], WM_SETFONT, WPARAM(m_fonts[index]), FALSE);
        m_borders[index] = control.border;
    }
    SCROLLINFO range {};
    range.cbSize = sizeof range;
    // No page size is set, so the thumb can reach nMax itself. Setting the start position here,
    // rather than through setSliderValue(), tells frmConfig of no change.
    range.fMask = SIF_RANGE | SIF_POS;
    range.nMin = SetupTable::FewestDrops;
    range.nMax = SetupTable::MostDrops;
    range.nPos = SetupTable::InitialValue;
    SetScrollInfo(m_controls[HScroll1], SB_CTL, &range, FALSE);
    // The slider has the keyboard when the dialog first opens.
    m_focus = m_controls[HScroll1];
}

void Win32SetupView::show()
{
    ShowWindow(m_window, SW_SHOW);
    SetForegroundWindow(m_window);
    // Set here as well as in WM_ACTIVATE, which comes only when the activation changes.
    SetFocus(m_focus);
}

void Win32SetupView::hide()
{
    ShowWindow(m_window, SW_HIDE);
}

bool Win32SetupView::isVisible() const
{
    return IsWindowVisible(m_window);
}

// The control's window text is where the caption is kept: drawLabel() reads it back at each paint,
// so a label has to be redrawn to show the new one.
void Win32SetupView::setCaption(int control, const std::string &text)
{
    SetWindowTextW(m_controls[control], toWide(text).c_str());
    InvalidateRect(m_controls[control], nullptr, TRUE);
}

void Win32SetupView::setBorder(int control, bool border)
{
    m_borders[control] = border;
    InvalidateRect(m_controls[control], nullptr, TRUE);
}

int Win32SetupView::sliderValue() const
{
    return GetScrollPos(m_controls[HScroll1], SB_CTL);
}

// Setting the value it already has reports nothing. Otherwise frmConfig is called before this
// returns, with the position read back from the bar, which keeps it within its range.
void Win32SetupView::setSliderValue(int value)
{
    if (value == sliderValue())
        return;
    SetScrollPos(m_controls[HScroll1], SB_CTL, value, TRUE);
    m_dialog.hScroll1Change(sliderValue());
}

// A scroll bar control only asks to be moved; its thumb stays put until the position is set here.
// The position comes from GetScrollInfo, as the message itself has room for just 16 bits of it.
void Win32SetupView::scrolled(int request)
{
    const HWND bar = m_controls[HScroll1];
    SCROLLINFO info {};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS | SIF_TRACKPOS;
    GetScrollInfo(bar, SB_CTL, &info);
    int value = info.nPos;
    switch (request) {
    case SB_LINELEFT:
        value -= SetupTable::SmallStep;
        break;
    case SB_LINERIGHT:
        value += SetupTable::SmallStep;
        break;
    case SB_PAGELEFT:
        value -= SetupTable::LargeStep;
        break;
    case SB_PAGERIGHT:
        value += SetupTable::LargeStep;
        break;
    case SB_LEFT:
        value = SetupTable::FewestDrops;
        break;
    case SB_RIGHT:
        value = SetupTable::MostDrops;
        break;
    case SB_THUMBPOSITION:
        // Only where the dragged thumb is let go; the count does not follow the drag.
        value = info.nTrackPos;
        break;
    // Among these are SB_THUMBTRACK, sent during a drag, and SB_ENDSCROLL.
    default:
        return;
    }
    // A step near an end may overshoot; a step right at MostDrops is clamped back to it, and
    // setSliderValue() then sees no change.
    setSliderValue(std::clamp(value, SetupTable::FewestDrops, SetupTable::MostDrops));
}

void Win32SetupView::drawLabel(const DRAWITEMSTRUCT &item) const
{
    const int index = indexOf(item.hwndItem);
    const Control &control = SetupTable::Controls[index];
    // A label without a background of its own shows the dialog's through it.
    const HBRUSH background
            = control.background ? CreateSolidBrush(colourOf(*control.background)) : m_background;
    // Painted from back to front: background, border, then text.
    FillRect(item.hDC, &item.rcItem, background);
    // Only a brush made above is deleted; m_background belongs to the view and is used again.
    if (control.background)
        DeleteObject(background);

    const COLORREF text = colourOf(SetupTable::LabelText);
    if (m_borders[index]) {
        const HBRUSH border = CreateSolidBrush(text);
        FrameRect(item.hDC, &item.rcItem, border);
        DeleteObject(border);
    }
    // Holds 511 characters and the closing null; a longer caption is cut there.
    wchar_t caption[512] {};
    GetWindowTextW(item.hwndItem, caption, int(std::size(caption)));
    SetTextColor(item.hDC, text);
    // Keeps the text from painting a box of its own over the background.
    SetBkMode(item.hDC, TRANSPARENT);
    const HGDIOBJ previousFont = SelectObject(item.hDC, m_fonts[index]);
    RECT area = item.rcItem;
    // DT_NOPREFIX draws an ampersand as it stands instead of underlining the next letter.
    DrawTextW(item.hDC, caption, -1, &area,
              DT_CENTER | DT_NOPREFIX | (control.wordWrap ? DT_WORDBREAK : 0));
    // The device context is the system's, so it goes back with the font it came with.
    SelectObject(item.hDC, previousFont);
}

// A handle that is not among the controls gives ControlCount, one past the last valid index.
int Win32SetupView::indexOf(HWND control) const
{
    return int(std::find(m_controls.begin(), m_controls.end(), control) - m_controls.begin());
}

// IsDialogMessageW translates and dispatches what it takes, so after true the caller must not
// dispatch the message again.
bool Win32SetupView::handlesDialogKeys(MSG &message)
{
    return IsDialogMessageW(m_window, &message);
}

LRESULT Win32SetupView::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        // Id 100 is index 0. Return and Escape arrive as ids 1 and 2 with a high word equal to
        // BN_CLICKED, so it is their negative index that drops them.
        const int index = LOWORD(wParam) - FirstControlId;
        if (HIWORD(wParam) == BN_CLICKED && index >= 0 && index < ControlCount
            && SetupTable::Controls[index].kind == ControlKind::Button)
            m_dialog.command1Click(SetupTable::command1Index(index));
        return 0;
    }
    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lParam) == m_controls[HScroll1])
            scrolled(LOWORD(wParam));
        return 0;
    case WM_DRAWITEM:
        // Labels alone have the owner-draw style, so the item is one of them.
        drawLabel(*reinterpret_cast<const DRAWITEMSTRUCT *>(lParam));
        return TRUE;
    case WM_ACTIVATE:
        // The keyboard goes back to the control that had it.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            // IsChild is false for the dialog window itself, so m_focus stays on a control.
            if (focus && IsChild(m_window, focus))
                m_focus = focus;
        } else {
            SetFocus(m_focus);
        }
        return 0;
    // Not passed on, as the default handling would destroy the window; frmConfig decides what
    // closing does.
    case WM_CLOSE:
        m_dialog.closeRequested();
        return 0;
    case WM_ENDSESSION:
        // Zero means that the session goes on after all.
        if (wParam)
            m_platform.terminationRequested();
        return 0;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}
