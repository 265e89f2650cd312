#pragma once

#include "geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class Form1;
class HostWindow;
class SaverView;
class SetupView;
class frmConfig;

enum class MessageIcon { Information, Warning };

// How reading a file went.
enum class FileRead {
    // No regular file stands there: nothing, a link that leads nowhere, a folder, a pipe...
    NoFile,
    Read,
    // It could not be opened, or a read failed after the pieces already given.
    Failed,
};

// Everything the program asks of the window system and the process once it has started, in
// standard types; text is UTF-8, and so are paths on Windows, while on POSIX they are the bytes
// the system gives. (The command line and XSCREENSAVER_WINDOW go to planStartUp before this
// exists.) Each toolkit implements it in a folder of its own below this one; tests substitute a
// recording fake.
class Platform
{
public:
    virtual ~Platform() = default;

    // True when another instance already runs in the same scope (empty: the whole session); the
    // first caller holds the claim until it ends.
    virtual bool earlierInstanceRunning(const std::string &scope) = 0;
    // The executable's directory, without a trailing separator except at a root; empty when the
    // system does not say.
    virtual std::string programDirectory() const = 0;
    // The one that programDirectory() uses.
    virtual char pathSeparator() const = 0;
    // Reads the regular file at path, or the one a link there leads to, in pieces, and gives
    // each to take until take returns false.
    virtual FileRead readFile(const std::string &path,
                              const std::function<bool(std::string_view)> &take) const = 0;
    // Replaces the file at path with bytes in one step, so that it is always either the whole
    // old file or the whole new one; only a regular file, a link to one or nothing may stand
    // there. Empty on success, else the reason in words.
    virtual std::string replaceFile(const std::string &path, std::string_view bytes) = 0;
    // Modal, one OK button; returns once dismissed.
    virtual void showMessage(const std::string &title, const std::string &text, MessageIcon icon)
            = 0;
    // For messages that have no window to go to.
    virtual void printError(const std::string &text) = 0;
    // A line on standard error only when that is a terminal, where a person reads it; a
    // launcher's log gets nothing.
    virtual void printForTerminal(const std::string &line) = 0;
    // Ends the process at once. Only a test fake returns from it.
    virtual void endProcess(int status) = 0;
    // Runs handler from the event loop when the process is asked to end (SIGTERM and the like).
    // A second call replaces the handler.
    virtual void onTerminationRequest(std::function<void()> handler) = 0;

    // Screen position of the pointer in pixels.
    virtual Point pointerPosition() const = 0;
    // Returns once the window system has applied the move; a position off the screen lands on
    // its nearest edge.
    virtual void setPointerPosition(Point position) = 0;
    virtual void setWaitPointer(bool waiting) = 0;
    virtual TwipsPerPixel twipsPerPixel() const = 0;

    // Null when no such window exists.
    virtual std::unique_ptr<HostWindow> openHostWindow(std::uintptr_t id) = 0;
    // Form1's window, which forwards its events to form1.
    virtual std::unique_ptr<SaverView> createSaverView(Form1 &form1) = 0;
    // frmConfig's window, which forwards its events to dialog.
    virtual std::unique_ptr<SetupView> createSetupView(frmConfig &dialog) = 0;
};
