#pragma once

#include "event_loop.h"
#include "exit_status.h"
#include "instance_lock.h"
#include "posix_platform.h"
#include "wayland_connection.h"
#include "wayland_globals.h"
#include "widget_services.h"

#include <memory>
#include <optional>

class WaylandSaverView;
struct wl_display;

// The saver's services on a Wayland compositor, with its own event loop; the setup dialog, the
// message box and the wait pointer are those of the widget module, once loaded.
class WaylandPlatform : public PosixPlatform
{
public:
    // display stays the caller's, and must outlive the platform.
    explicit WaylandPlatform(wl_display *display);
    ~WaylandPlatform() override;

    // Why the compositor cannot show the saver, in one line; nothing when it can.
    std::optional<std::string> unsupported() const;
    WidgetServices &widgets() override { return m_widgets; }

    bool earlierInstanceRunning(const std::string &scope) override;
    void endProcess(int status) override;

    // No client can see or move the pointer outside its own surfaces; see WaylandSaverView.
    Point pointerPosition() const override { return {}; }
    void setPointerPosition(Point) override { }
    TwipsPerPixel twipsPerPixel() const override;

    // Daemons' windows are X11's.
    std::unique_ptr<HostWindow> openHostWindow(std::uintptr_t id) override;
    std::unique_ptr<SaverView> createSaverView(Form1 &form1) override;

private:
    void compositorLost();

    wl_display *m_display;
    EventLoop m_loop {ExitNoDisplay};
    WidgetServices m_widgets {m_loop};
    WaylandGlobals m_globals;
    WaylandConnection m_connection;
    std::unique_ptr<InstanceLock> m_instanceLock;
    // Form1 owns it.
    WaylandSaverView *m_view = nullptr;
};
