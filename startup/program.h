#pragma once

#include "program_state.h"
#include "saver_window.h"

#include <memory>
#include <string>

class HostWindow;
class Platform;
class frmConfig;
struct StartUp;

// The start-up and the one way a running program ends.
class Program : private Form1::Owner
{
public:
    explicit Program(Platform &platform);
    ~Program();

    // True when a window is open and the event loop must run; otherwise the process is done
    // and exitStatus() says how.
    bool Start(const StartUp &startUp);
    int exitStatus() const { return m_exitStatus; }

    // Never returns, except into a test whose platform does not end the process.
    void ExitSequence() override;

    const ProgramState &state() const { return m_state; }
    Form1 *saverWindow() const { return m_form1.get(); }
    frmConfig *setupDialog() const { return m_frmConfig.get(); }

private:
    bool setupMode() const override { return m_state.SetupMode; }
    bool failHosting(const std::string &message);
    Form1 &form1();
    bool showSaver();

    Platform &m_platform;
    ProgramState m_state;
    std::unique_ptr<HostWindow> m_host;
    std::unique_ptr<Form1> m_form1;
    std::unique_ptr<frmConfig> m_frmConfig;
    int m_exitStatus = 0;
};
