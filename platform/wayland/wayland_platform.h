#pragma once

#include "event_loop.h"
#include "instance_lock.h"
#include "platform.h"
#include "wayland_connection.h"
#include "wayland_globals.h"

#include <memory>
#include <optional>

class WaylandSaverView;
struct wl_display;

// The saver's services on a Wayland compositor, with its own event loop. The setup dialog and
// the message box are Qt's, so this platform serves "/S" alone.
class WaylandPlatform : public Platform
{
public:
    // display stays the caller's, and must outlive the platform.
    explicit WaylandPlatform(wl_display *display);
    ~WaylandPlatform() override;

    // Why the compositor cannot show the saver, in one line; nothing when it can.
    std::optional<std::string> unsupported() const;
    // Until the program ends; returns its exit status.
    int run();

    bool earlierInstanceRunning(const std::string &scope) override;
    std::string programDirectory() const override;
    char pathSeparator() const override;
    FileRead readFile(const std::string &path,
                      const std::function<bool(std::string_view)> &take) const override;
    std::string replaceFile(const std::string &path, std::string_view bytes) override;
    // No window to put it in: it goes to standard error.
    void showMessage(const std::string &title, const std::string &text, MessageIcon icon) override;
    void printError(const std::string &text) override;
    void printForTerminal(const std::string &line) override;
    void endProcess(int status) override;
    void onTerminationRequest(std::function<void()> handler) override;

    // No client can see or move the pointer outside its own surfaces; see WaylandSaverView.
    Point pointerPosition() const override { return {}; }
    void setPointerPosition(Point) override { }
    void setWaitPointer(bool) override { }
    TwipsPerPixel twipsPerPixel() const override;

    // Daemons' windows are X11's.
    std::unique_ptr<HostWindow> openHostWindow(std::uintptr_t id) override;
    std::unique_ptr<SaverView> createSaverView(Form1 &form1) override;
    // The setup dialog runs on Qt; "/S" never asks for it.
    std::unique_ptr<SetupView> createSetupView(frmConfig &dialog) override;

private:
    void compositorLost();

    wl_display *m_display;
    EventLoop m_loop;
    WaylandGlobals m_globals;
    WaylandConnection m_connection;
    std::unique_ptr<InstanceLock> m_instanceLock;
    // Form1 owns it.
    WaylandSaverView *m_view = nullptr;
};
