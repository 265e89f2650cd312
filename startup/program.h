#pragma once

#include "program_state.h"

#include <QString>

#include <memory>
#include <optional>

class HostWindow;
class Platform;
class SaverWindow;
class SetupDialog;

// The start-up and the one way a running program ends.
class Program
{
public:
    explicit Program(Platform &platform);
    ~Program();

    // True when a window is open and the event loop must run; otherwise the process is done
    // and exitStatus() says how.
    bool Start();
    int exitStatus() const { return m_exitStatus; }

    // Never returns, except into a test whose platform does not end the process.
    void ExitSequence();

    const ProgramState &state() const { return m_state; }
    SaverWindow *saverWindow() const { return m_form1.get(); }
    SetupDialog *setupDialog() const { return m_frmConfig.get(); }

private:
    // 0 when there is no host window, nothing when the text is no window id.
    static std::optional<quintptr> ParseHostWindowId(const QString &text);
    bool failHosting(const QString &message);
    SaverWindow &form1();
    bool showSaver();
    SetupDialog &frmConfig();

    Platform &m_platform;
    ProgramState m_state;
    std::unique_ptr<HostWindow> m_host;
    std::unique_ptr<SaverWindow> m_form1;
    std::unique_ptr<SetupDialog> m_frmConfig;
    int m_exitStatus = 0;
};
