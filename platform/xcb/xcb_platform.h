#pragma once

#include "platform.h"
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
class XcbPlatform : public Platform
{
public:
    XcbPlatform(XcbConnection &connection, EventLoop &loop, WidgetServices &widgets);
    ~XcbPlatform() override;

    bool earlierInstanceRunning(const std::string &scope) override;
    std::string programDirectory() const override;
    char pathSeparator() const override;
    FileRead readFile(const std::string &path,
                      const std::function<bool(std::string_view)> &take) const override;
    std::string replaceFile(const std::string &path, std::string_view bytes) override;
    void showMessage(const std::string &title, const std::string &text, MessageIcon icon) override;
    void printError(const std::string &text) override;
    void printForTerminal(const std::string &line) override;
    void endProcess(int status) override;
    void onTerminationRequest(std::function<void()> handler) override;

    Point pointerPosition() const override;
    void setPointerPosition(Point position) override;
    void setWaitPointer(bool waiting) override;
    TwipsPerPixel twipsPerPixel() const override;

    std::unique_ptr<HostWindow> openHostWindow(std::uintptr_t id) override;
    std::unique_ptr<SaverView> createSaverView(Form1 &form1) override;
    std::unique_ptr<SetupView> createSetupView(frmConfig &dialog) override;

private:
    XcbConnection &m_connection;
    EventLoop &m_loop;
    WidgetServices &m_widgets;
    std::unique_ptr<XcbInstanceClaim> m_instanceClaim;
    mutable std::optional<XcbPointer::Place> m_pointerRead;
};
