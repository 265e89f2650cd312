#pragma once

#include "platform.h"

class WidgetServices;

// What a toolkit-free front end on a POSIX system serves the same way whatever its window
// system: the files, standard error, the termination requests, and the dialog, the message box
// and the wait pointer through the widget module.
class PosixPlatform : public Platform
{
public:
    std::string programDirectory() const override;
    char pathSeparator() const override;
    FileRead readFile(const std::string &path,
                      const std::function<bool(std::string_view)> &take) const override;
    std::string replaceFile(const std::string &path, std::string_view bytes) override;
    void showMessage(const std::string &title, const std::string &text, MessageIcon icon) override;
    void printError(const std::string &text) override;
    void printForTerminal(const std::string &line) override;
    void onTerminationRequest(std::function<void()> handler) override;
    void setWaitPointer(bool waiting) override;
    std::unique_ptr<SetupView> createSetupView(frmConfig &dialog) override;

    virtual WidgetServices &widgets() = 0;

protected:
    // For endProcess: the status asked for, unless the event loop failed and so ended the
    // program; then its reason goes to standard error, and the status says it failed.
    int endingStatus(int status);
};
