#pragma once

#include "posix_platform.h"
#include "xcb_pointer.h"

#include <functional>
#include <memory>
#include <optional>

class EventLoop;
class WidgetServices;
class XcbConnection;
class XcbInstanceClaim;

// The window-system services on xcb and POSIX alone; the setup dialog, the message box and the
// wait pointer are those of the widget module, once loaded.
class XcbPlatform : public PosixPlatform
{
public:
    XcbPlatform(XcbConnection &connection, EventLoop &loop, WidgetServices &widgets);
    ~XcbPlatform() override;

    WidgetServices &widgets() override { return m_widgets; }

    bool earlierInstanceRunning(const std::string &scope) override;
    void endProcess(int status) override;

    Point pointerPosition() const override;
    void setPointerPosition(Point position) override;
    TwipsPerPixel twipsPerPixel() const override;

    std::unique_ptr<HostWindow> openHostWindow(std::uintptr_t id) override;
    std::unique_ptr<SaverView> createSaverView(Form1 &form1) override;

private:
    XcbConnection &m_connection;
    EventLoop &m_loop;
    WidgetServices &m_widgets;
    std::unique_ptr<XcbInstanceClaim> m_instanceClaim;
    std::optional<XcbPointer::Place> m_pointerRead;
    bool m_pointerMoved = false;
    // Xft.dpi, once read: itself empty where it is not set.
    mutable std::optional<std::optional<double>> m_xftDpi;
};
