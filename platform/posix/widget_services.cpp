#include "widget_services.h"

#include "event_loop.h"
#include "exit_status.h"
#include "setup_view.h"
#include "program.h"
#include "font_dpi_variable.h"
#include "standard_streams.h"
#include "start_up.h"
#include "termination_signals.h"
#include "widget_module.h"
#include "widgets.h"

namespace {

// Qt's loop ends the dialog within milliseconds of a request; past this, Qt is held in a call
// that may never return (under a tight address-space limit, waiting for a D-Bus thread that
// could not start).
constexpr unsigned TerminationGraceSeconds = 3;

} // namespace

WidgetServices::WidgetServices(EventLoop &loop)
    : m_loop(loop)
{ }

WidgetServices::~WidgetServices() = default;

bool WidgetServices::load(const std::string &programDirectory, int &argc, char **argv)
{
    if (!m_failure.empty())
        return false;
    disregardImplausibleQtFontDpi();
    auto module = std::make_unique<WidgetModule>(programDirectory, &argc, argv);
    if (!module->widgets()) {
        m_failure = module->failure();
        return false;
    }
    m_module = std::move(module);
    return true;
}

void WidgetServices::showMessage(const std::string &title, const std::string &text,
                                 MessageIcon icon)
{
    if (m_module)
        return m_module->widgets()->showMessage(title, text, icon);
    // Said where it can be read at least, as the box would have said it.
    printErrorLine(title + ": " + text + " (no message box: "
                   + (m_failure.empty() ? std::string("no widgets") : m_failure) + ")");
}

void WidgetServices::setWaitPointer(bool waiting)
{
    if (m_module)
        m_module->widgets()->setWaitPointer(waiting);
}

std::unique_ptr<SetupView> WidgetServices::createSetupView(frmConfig &dialog)
{
    return m_module ? m_module->widgets()->createSetupView(dialog) : nullptr;
}

void WidgetServices::onTerminationRequest(std::function<void()> handler)
{
    if (!m_module)
        return m_loop.onTerminationRequest(std::move(handler));
    const bool watching = static_cast<bool>(m_terminationRequest);
    m_terminationRequest = std::move(handler);
    if (watching)
        return;
    m_module->widgets()->watch(terminationSignalDescriptor(), [this] {
        if (takeTerminationSignal())
            m_terminationRequest();
    });
    routeTerminationSignals(true);
    endTerminationRequestsWithin(TerminationGraceSeconds);
}

int WidgetServices::run()
{
    return m_module ? m_module->widgets()->run() : m_loop.run();
}

const std::string &WidgetServices::loopFailure() const
{
    return m_loop.failure();
}

int runProgram(Platform &platform, WidgetServices &widgets, const StartUp &startUp, int &argc,
               char **argv)
{
    if (startUp.needsWidgets() && !widgets.load(platform.programDirectory(), argc, argv)
        && startUp.command == CommandSwitch::Setup) {
        platform.printError("cannot show the setup dialog: " + widgets.failure());
        return ExitNoSetupDialog;
    }
    // A saver that could not be stopped, or whose drops would not move, is not shown at all.
    if (startUp.command == CommandSwitch::Show && !widgets.loopFailure().empty()) {
        platform.printError(widgets.loopFailure());
        return ExitNoDisplay;
    }
    Program program(platform);
    const int status = program.Start(startUp) ? widgets.run() : program.exitStatus();
    // Qt is never torn down, as the dialog's end never tears it down either: Qt 6.4's Wayland
    // teardown can wait for good on a read of the display that it prepared and will never do.
    if (widgets.loaded())
        platform.endProcess(status);
    return status;
}
