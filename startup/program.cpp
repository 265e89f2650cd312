#include "program.h"

#include "command_switch.h"
#include "exit_status.h"
#include "host_window.h"
#include "platform.h"
#include "saver_window.h"
#include "settings_file.h"
#include "setup_dialog.h"

Program::Program(Platform &platform)
    : m_platform(platform)
{ }

Program::~Program() = default;

SaverWindow &Program::form1()
{
    if (!m_form1) {
        m_form1 = std::make_unique<SaverWindow>(m_state, m_platform);
        QObject::connect(m_form1.get(), &SaverWindow::unloaded, [this] { ExitSequence(); });
    }
    return *m_form1;
}

SetupDialog &Program::frmConfig()
{
    if (!m_frmConfig) {
        m_frmConfig = std::make_unique<SetupDialog>(m_state, m_platform);
        QObject::connect(m_frmConfig.get(), &SetupDialog::form1CloseRequested, &form1(),
                         &SaverWindow::unload);
    }
    return *m_frmConfig;
}

bool Program::Start()
{
    m_exitStatus = ExitNormal;
    const CommandSwitch command = ParseSwitch(m_platform.argumentText());
    const QString hostText
            = command == CommandSwitch::Show ? m_platform.hostWindowText() : QString();
    const std::optional<quintptr> hostId = ParseHostWindowId(hostText);
    if (!hostId)
        return failHosting(
                QStringLiteral("XSCREENSAVER_WINDOW is not a window id: \"%1\"").arg(hostText));
    // A daemon runs one saver per monitor, each in a window of its own.
    if (m_platform.earlierInstanceRunning(*hostId ? QString::number(*hostId) : QString()))
        return false;

    switch (command) {
    case CommandSwitch::Show:
        if (*hostId && !(m_host = m_platform.openHostWindow(*hostId)))
            return failHosting(
                    QStringLiteral("XSCREENSAVER_WINDOW names no window: %1").arg(hostText));
        m_platform.onTerminationRequest([this] { form1().unload(); });
        ReadSettings(m_state, m_platform);
        if (!showSaver())
            return failHosting(QStringLiteral("XSCREENSAVER_WINDOW is no window to draw in: %1")
                                       .arg(hostText));
        return true;
    case CommandSwitch::Setup:
        m_platform.onTerminationRequest([this] { form1().unload(); });
        // Form1 comes into being hidden and still; only the dialog is seen.
        form1().stopTimer();
        ReadSettings(m_state, m_platform);
        frmConfig().show();
        m_state.SetupMode = true;
        return true;
    case CommandSwitch::Preview:
        return false;
    case CommandSwitch::Invalid:
        // Someone who typed "velmora --help" learns the switches before the box comes up.
        m_platform.printForTerminal(QStringLiteral(
                "Usage: velmora /S (show the saver) | /C (setup) | /P (no preview: ends at once)"));
        m_platform.showMessage(QStringLiteral("Velmora"),
                               QStringLiteral("Invalid command-line parameter."),
                               MessageIcon::Information);
        m_exitStatus = ExitInvalidSwitch;
        return false;
    }
    return false;
}

std::optional<quintptr> Program::ParseHostWindowId(const QString &text)
{
    if (text.isEmpty())
        return 0;
    bool valid = false;
    const quintptr id = text.toULongLong(&valid, 0);
    if (!valid || id == 0)
        return std::nullopt;
    return id;
}

bool Program::failHosting(const QString &message)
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
