#pragma once

#include "platform.h"

#include <windows.h>

#include <functional>
#include <optional>

class Win32SaverView;
class Win32SetupView;

// The program's services on Windows, and the one event loop that all its windows share.
class Win32Platform : public Platform
{
public:
    // The command line without the program's own name, for the start-up to plan from.
    static std::string argumentText();

    bool earlierInstanceRunning(const std::string &scope) override;
    std::string programDirectory() const override;
    char pathSeparator() const override { return '\\'; }
    FileRead readFile(const std::string &path,
                      const std::function<bool(std::string_view)> &take) const override;
    std::string replaceFile(const std::string &path, std::string_view bytes) override;
    void showMessage(const std::string &title, const std::string &text, MessageIcon icon) override;
    void printError(const std::string &text) override;
    void printForTerminal(const std::string &line) override;
    [[noreturn]] void endProcess(int status) override;
    void onTerminationRequest(std::function<void()> handler) override;

    Point pointerPosition() const override;
    void setPointerPosition(Point position) override;
    void setWaitPointer(bool waiting) override;
    TwipsPerPixel twipsPerPixel() const override;

    // Windows has no saver daemon that lends its window.
    std::unique_ptr<HostWindow> openHostWindow(std::uintptr_t id) override;
    std::unique_ptr<SaverView> createSaverView(Form1 &form1) override;
    std::unique_ptr<SetupView> createSetupView(frmConfig &dialog) override;

    // Runs until a handler ends the process.
    [[noreturn]] void runEventLoop();
    // What a tick's "let pending events run" does: every message waiting now, then back.
    void dispatchPendingMessages();
    // The session is ending: what a signal is on Linux.
    void terminationRequested();

private:
    // The screen-saver settings window that "/c:HANDLE" names, or null.
    static HWND settingsWindow();
    void dispatch(MSG &message);
    // Waits until the pointer is where it was last put, and puts it there again if the move
    // was lost.
    static void confirmPointer(POINT put);

    std::function<void()> m_terminationHandler;
    // Where the pointer was last put, if the program moved it.
    std::optional<POINT> m_pointerPut;
    // Made by the core, and living as long as the process: nothing is torn down before it ends.
    Win32SaverView *m_saverView = nullptr;
    Win32SetupView *m_setupView = nullptr;
};
