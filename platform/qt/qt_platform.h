#pragma once

#include "instance_lock.h"
#include "platform.h"
#include "signal_notifier.h"

#include <memory>

class QtPlatform : public Platform
{
public:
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
    std::unique_ptr<InstanceLock> m_instanceLock;
    std::unique_ptr<SignalNotifier> m_terminationSignals;
};
