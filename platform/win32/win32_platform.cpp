#include "win32_platform.h"

#include "display_scale.h"
#include "host_window.h"
#include "session_instance.h"
#include "wide_text.h"
#include "win32_files.h"
#include "win32_saver_view.h"
#include "win32_setup_view.h"

#include <charconv>

#include <string_view>

namespace {

// Wine answers GetCursorPos from its own record of the pointer for 100 ms after a move, and
// only then asks the X server.
constexpr DWORD PointerRecordMilliseconds = 120;
constexpr int PointerTries = 3;

void writeLine(HANDLE output, const std::string &text)
{
    const std::string line = text + "\n";
    DWORD written = 0;
    WriteFile(output, line.data(), DWORD(line.size()), &written, nullptr);
}

} // namespace

std::string Win32Platform::argumentText()
{
    // The command line as the system passed it, less the program's own name, which ends where
    // the C runtime ends argv[0]: at the closing quote when it is quoted, else at a blank.
    std::wstring_view line = GetCommandLineW();
    std::size_t nameEnd = 0;
    if (line.starts_with(L'"')) {
        nameEnd = line.find(L'"', 1);
        nameEnd = nameEnd == std::wstring_view::npos ? line.size() : nameEnd + 1;
    } else {
        nameEnd = std::min(line.find_first_of(L" \t"), line.size());
    }
    line.remove_prefix(nameEnd);
    while (line.starts_with(L' ') || line.starts_with(L'\t'))
        line.remove_prefix(1);
    return toUtf8(line);
}

bool Win32Platform::earlierInstanceRunning(const std::string &scope)
{
    return earlierInstanceInSession(scope.empty() ? std::wstring(L"Velmora")
                                                  : L"Velmora-" + toWide(scope));
}

std::string Win32Platform::programDirectory() const
{
    return toUtf8(Win32Files::programDirectory());
}

FileRead Win32Platform::readFile(const std::string &path,
                                 const std::function<bool(std::string_view)> &take) const
{
    return Win32Files::read(toWide(path), take);
}

std::string Win32Platform::replaceFile(const std::string &path, std::string_view bytes)
{
    return toUtf8(Win32Files::replace(toWide(path), bytes));
}

void Win32Platform::showMessage(const std::string &title, const std::string &text, MessageIcon icon)
{
    // Owned by the dialog when it is up, so that it waits for the answer: the dialog need not
    // be the active window, as without a window manager nothing makes it so.
    const HWND owner = m_setupView && m_setupView->isVisible() ? m_setupView->window() : nullptr;
    MessageBoxW(owner, toWide(text).c_str(), toWide(title).c_str(),
                MB_OK | (icon == MessageIcon::Warning ? MB_ICONWARNING : MB_ICONINFORMATION));
}

void Win32Platform::printError(const std::string &text)
{
    // A windowed program often has no error output; then the text goes nowhere.
    writeLine(GetStdHandle(STD_ERROR_HANDLE), "velmora: " + text);
}

void Win32Platform::printForTerminal(const std::string &line)
{
    // A console: a pipe or a file is some launcher's log.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (GetFileType(error) == FILE_TYPE_CHAR)
        writeLine(error, line);
}

void Win32Platform::endProcess(int status)
{
    if (m_pointerPut)
        confirmPointer(*m_pointerPut);
    ExitProcess(UINT(status));
}

void Win32Platform::confirmPointer(POINT put)
{
    // Under Wine the move goes to the X server on its way and the process may end before the
    // server takes it, so that the pointer stays where it was, about once in a hundred ends
    // under load. Asking the server where the pointer is waits for the move; Wine asks it once
    // its own record has aged. A move that was lost is made again, from beside the place:
    // Wine passes on only a move to a place other than the one it last recorded.
    for (int tries = 0; tries < PointerTries; ++tries) {
        Sleep(PointerRecordMilliseconds);
        POINT at {};
        if (!GetCursorPos(&at) || (at.x == put.x && at.y == put.y))
            return;
        POINT beside {put.x + 1, put.y};
        if (!MonitorFromPoint(beside, MONITOR_DEFAULTTONULL))
            beside.x = put.x - 1;
        SetCursorPos(beside.x, beside.y);
        SetCursorPos(put.x, put.y);
    }
}

void Win32Platform::onTerminationRequest(std::function<void()> handler)
{
    m_terminationHandler = std::move(handler);
}

void Win32Platform::terminationRequested()
{
    if (m_terminationHandler)
        m_terminationHandler();
}

Point Win32Platform::pointerPosition() const
{
    POINT position {};
    GetCursorPos(&position);
    return {position.x, position.y};
}

void Win32Platform::setPointerPosition(Point position)
{
    SetCursorPos(position.x, position.y);
    // Where the system put it, within the screen.
    POINT put {};
    if (GetCursorPos(&put))
        m_pointerPut = put;
}

void Win32Platform::setWaitPointer(bool waiting)
{
    SetCursor(LoadCursorW(nullptr, waiting ? IDC_WAIT : IDC_ARROW));
}

TwipsPerPixel Win32Platform::twipsPerPixel() const
{
    const double scale = ::twipsPerPixel();
    return {scale, scale};
}

std::unique_ptr<HostWindow> Win32Platform::openHostWindow(std::uintptr_t)
{
    return nullptr;
}

std::unique_ptr<SaverView> Win32Platform::createSaverView(Form1 &form1)
{
    auto view = std::make_unique<Win32SaverView>(form1, *this);
    m_saverView = view.get();
    return view;
}

std::unique_ptr<SetupView> Win32Platform::createSetupView(frmConfig &dialog)
{
    auto view = std::make_unique<Win32SetupView>(dialog, *this, settingsWindow());
    m_setupView = view.get();
    return view;
}

HWND Win32Platform::settingsWindow()
{
    // Windows' screen-saver settings pass "/c:" and their window's handle in decimal.
    const std::string arguments = argumentText();
    if (arguments.size() < 4 || arguments[2] != ':')
        return nullptr;
    std::uintptr_t handle = 0;
    const char *end = arguments.data() + arguments.size();
    if (std::from_chars(arguments.data() + 3, end, handle).ptr != end)
        return nullptr;
    const HWND window = reinterpret_cast<HWND>(handle);
    return IsWindow(window) ? window : nullptr;
}

void Win32Platform::runEventLoop()
{
    for (;;) {
        // The saver's ticks come from a waitable timer where the system has one.
        const HANDLE tick = m_saverView ? m_saverView->tickHandle() : nullptr;
        const DWORD woken = MsgWaitForMultipleObjectsEx(tick ? 1 : 0, &tick, INFINITE, QS_ALLINPUT,
                                                        MWMO_INPUTAVAILABLE);
        if (tick && woken == WAIT_OBJECT_0)
            m_saverView->tick();
        else
            dispatchPendingMessages();
    }
}

void Win32Platform::dispatchPendingMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        dispatch(message);
}

void Win32Platform::dispatch(MSG &message)
{
    // The dialog's keyboard: Tab, the arrow keys and the buttons' Alt access keys.
    if (m_setupView && m_setupView->handlesDialogKeys(message))
        return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}
