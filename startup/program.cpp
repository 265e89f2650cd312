#include "program.h"

#include "command_switch.h"
#include "exit_status.h"
#include "platform.h"
#include "saver_window.h"

namespace {

constexpr std::int16_t DefaultDropCount = 10;

} // namespace

Program::Program(Platform &platform) : m_platform(platform) { }

Program::~Program() = default;

SaverWindow &Program::form1()
{
    if (!m_form1) {
        m_form1 = std::make_unique<SaverWindow>(m_state, m_platform);
        QObject::connect(m_form1.get(), &SaverWindow::unloaded, [this] { ExitSequence(); });
    }
    return *m_form1;
}

bool Program::Start()
{
    m_exitStatus = ExitNormal;
    if (m_platform.earlierInstanceRunning())
        return false;

    switch (ParseSwitch(m_platform.argumentText())) {
    case CommandSwitch::Show:
        m_platform.onTerminationRequest([this] { form1().unload(); });
        m_state.DropCount = DefaultDropCount;
        form1().show();
        return true;
    case CommandSwitch::Setup:
    case CommandSwitch::Preview:
        return false;
    case CommandSwitch::Invalid:
        m_platform.showMessage(QStringLiteral("Velmora"),
                QStringLiteral("Invalid command-line parameter."), MessageIcon::Information);
        m_exitStatus = ExitInvalidSwitch;
        return false;
    }
    return false;
}

void Program::ExitSequence()
{
    form1().stopTimer();
    // A saver stopped before it was shown has not moved the pointer.
    if (!m_state.SetupMode && m_form1->savedPointer())
        m_platform.setPointerPosition(*m_form1->savedPointer());
    m_platform.endProcess(ExitNormal);
}
