#include "program.h"

#include "exit_status.h"
#include "host_window.h"
#include "platform.h"
#include "settings_file.h"
#include "setup_dialog.h"
#include "start_up.h"

Program::Program(Platform &platform)
    : m_platform(platform)
{ }

Program::~Program() = default;

Form1 &Program::form1()
{
    if (!m_form1)
        m_form1 = std::make_unique<Form1>(m_state.DropCount, m_platform,
                                          static_cast<Form1::Owner &>(*this));
    return *m_form1;
}

bool Program::Start(const StartUp &startUp)
{
    m_exitStatus = ExitNormal;
    if (startUp.hostTextInvalid)
        return failHosting("XSCREENSAVER_WINDOW is not a window id: \"" + startUp.hostText + "\"");
    // Before the claim: a request that ended the program at once from then on would leave the
    // claim's traces behind.
    if (startUp.command == CommandSwitch::Show || startUp.command == CommandSwitch::Setup)
        m_platform.onTerminationRequest([this] { form1().unload(); });
    if (m_platform.earlierInstanceRunning(startUp.instanceScope()))
        return false;

    switch (startUp.command) {
    case CommandSwitch::Show:
        if (startUp.hostWindowId && !(m_host = m_platform.openHostWindow(startUp.hostWindowId)))
            return failHosting("XSCREENSAVER_WINDOW names no window: " + startUp.hostText);
        m_state.DropCount = ReadSettings(m_platform);
        if (!showSaver())
            return failHosting("XSCREENSAVER_WINDOW is no window to draw in: " + startUp.hostText);
        return true;
    case CommandSwitch::Setup:
        // Form1 comes into being hidden and still; only the dialog is seen.
        form1().stopTimer();
        m_state.DropCount = ReadSettings(m_platform);
        m_frmConfig = std::make_unique<frmConfig>(m_state.DropCount, m_platform,
                                                  [this] { form1().unload(); });
        m_frmConfig->show();
        m_state.SetupMode = true;
        return true;
    case CommandSwitch::Preview:
        return false;
    case CommandSwitch::Invalid:
        // Someone who typed "velmora --help" learns the switches before the box comes up.
        m_platform.printForTerminal(
                "Usage: velmora /S (show the saver) | /C (setup) | /P (no preview: ends at once)");
        m_platform.showMessage(std::string(ProgramTitle), "Invalid command-line parameter.",
                               MessageIcon::Information);
        m_exitStatus = ExitInvalidSwitch;
        return false;
    }
    return false;
}

bool Program::failHosting(const std::string &message)
{
    m_platform.printError(message);
    m_exitStatus = ExitNoHostWindow;
    return false;
}

bool Program::showSaver()
{
    if (!m_host) {
        form1().show();
        return true;
    }
    m_host->onDestroyed([this] { form1().unload(); });
    return form1().embedInto(*m_host);
}

void Program::ExitSequence()
{
    form1().stopTimer();
    // A saver stopped before it was shown has not moved the pointer.
    if (!m_state.SetupMode && m_form1->savedPointer())
        m_platform.setPointerPosition(*m_form1->savedPointer());
    // Hidden rather than closed: a close request to the dialog means Cancel.
    if (m_frmConfig && m_frmConfig->isVisible())
        m_frmConfig->hide();
    m_platform.endProcess(ExitNormal);
}
