#pragma once

#include <QPoint>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class DesktopArea;
class HostWindow;
class QWindow;
class SpriteLayer;

enum class MessageIcon { Information, Warning };

// Everything the program asks of the window system and the process. The Qt implementation is
// QtPlatform; tests substitute a recording fake.
class Platform
{
public:
    virtual ~Platform() = default;

    // The command line without the program's own name, as one string.
    virtual QString argumentText() const = 0;
    // True when another instance already runs in the same scope (empty: the whole session); the
    // first caller holds the claim until it ends.
    virtual bool earlierInstanceRunning(const QString &scope) = 0;
    // The executable's directory, without a trailing separator except at a root.
    virtual QString programDirectory() const = 0;
    // Modal, one OK button; returns once dismissed.
    virtual void showMessage(const QString &title, const QString &text, MessageIcon icon) = 0;
    // Ends the process at once. Only a test fake returns from it.
    virtual void endProcess(int status) = 0;
    // Runs handler from the event loop when the process is asked to end (SIGTERM and the like).
    virtual void onTerminationRequest(std::function<void()> handler) = 0;

    // Screen position of the pointer in pixels.
    virtual QPoint pointerPosition() const = 0;
    // Returns once the window system has applied the move.
    virtual void setPointerPosition(QPoint position) = 0;
    virtual void setWaitPointer(bool waiting) = 0;

    // The window id that a screen-saver daemon gives through XSCREENSAVER_WINDOW; empty if none.
    virtual QString hostWindowText() const = 0;
    // Null when no such window exists.
    virtual std::unique_ptr<HostWindow> openHostWindow(quintptr id) = 0;
    // For messages that have no window to go to.
    virtual void printError(const QString &text) = 0;
    // A line on standard error only when that is a terminal, where a person reads it; a
    // launcher's log gets nothing.
    virtual void printForTerminal(const QString &line) = 0;

    // Null where the window system keeps no desktop beyond its monitors.
    virtual std::unique_ptr<DesktopArea> openDesktopArea() = 0;
    // Twips per pixel, horizontally and vertically.
    virtual QSizeF twipsPerPixel() const = 0;
    // The layer that shows the drop sprites over the window's black background. Given a host,
    // it draws in the host instead and leaves the window uncreated; null when it cannot.
    virtual std::unique_ptr<SpriteLayer> createSpriteLayer(QWindow &window, const HostWindow *host)
            = 0;
    // Asks the window manager for a fixed dialog frame: a border and a title bar, no buttons,
    // moved but not resized. Only before the window is first shown.
    virtual void setDialogFrame(QWindow &window) = 0;
};
