#pragma once

#include "platform.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

class EventLoop;
class SetupView;
class WidgetModule;
class frmConfig;
struct StartUp;

// What the widget module serves a toolkit-free front end that has loaded it: the setup dialog,
// the message box and the wait pointer, with Qt's event loop running in place of the front
// end's own. Without the module, the front end's loop runs and a message goes to standard error.
class WidgetServices
{
public:
    explicit WidgetServices(EventLoop &loop);
    ~WidgetServices();
    WidgetServices(const WidgetServices &) = delete;
    WidgetServices &operator=(const WidgetServices &) = delete;

    // From the program's folder; false when it cannot be loaded or was ruled out, and failure()
    // says why.
    bool load(const std::string &programDirectory, int &argc, char **argv);
    // Before load(): the display cannot show what the module draws.
    void ruleOut(std::string reason) { m_failure = std::move(reason); }
    const std::string &failure() const { return m_failure; }
    bool loaded() const { return m_module != nullptr; }

    void showMessage(const std::string &title, const std::string &text, MessageIcon icon);
    void setWaitPointer(bool waiting);
    std::unique_ptr<SetupView> createSetupView(frmConfig &dialog);
    void onTerminationRequest(std::function<void()> handler);
    // Until the program ends; returns its exit status.
    int run();
    // Why the front end's own loop cannot run or could not go on; empty while all is well.
    const std::string &loopFailure() const;

private:
    EventLoop &m_loop;
    std::unique_ptr<WidgetModule> m_module;
    std::string m_failure;
    std::function<void()> m_terminationRequest;
};

// The start-up and the event loop on a toolkit-free front end's platform, with the widget
// module loaded first where the start-up needs the dialog or the box; returns the exit status.
int runProgram(Platform &platform, WidgetServices &widgets, const StartUp &startUp, int &argc,
               char **argv);
