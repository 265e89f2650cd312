#include "dbus_connection.h"
#include "desktop_inhibitor.h"
#include "event_loop.h"
#include "idle_exit_status.h"
#include "idle_launcher.h"
#include "idle_messages.h"
#include "idle_options.h"
#include "idle_source_search.h"
#include "inhibit_forwarding.h"
#include "posix_files.h"
#include "screensaver_service.h"
#include "session_watch.h"
#include "standard_streams.h"
#include "status_client.h"
#include "status_service.h"
#include "termination_signals.h"
#include "xcb_connection.h"
#include "xcb_instance_claim.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    catchTerminationSignals(IdleExitStopped);
    const ParsedIdleOptions parsed
            = parseIdleOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        printIdleLine(parsed.error);
        writeErrorLine(idleUsageLine());
        return IdleExitUsage;
    }
    if (parsed.options->helpAsked) {
        std::puts(idleUsageLine().c_str());
        return IdleExitStopped;
    }
    if (parsed.options->versionAsked) {
        std::puts("velmora-idle " VELMORA_VERSION);
        return IdleExitStopped;
    }
    if (parsed.options->statusAsked)
        return printLauncherStatus();
    const std::string directory = PosixFiles::programDirectory();
    if (directory.empty()) {
        printIdleLine("the system does not say where this program is, so the saver beside it "
                      "cannot be found");
        return IdleExitNoSource;
    }

    EventLoop loop(IdleExitNoSource);
    IdleLauncher launcher(loop, directory + PosixFiles::PathSeparator + "velmora",
                          parsed.options->timeout);
    loop.onTerminationRequest([&] { launcher.finish(IdleExitStopped); });
    if (!loop.failure().empty()) {
        printIdleLine(loop.failure());
        return IdleExitNoSource;
    }

    // An X session's display, claimed before anything else is done, so that one launcher alone
    // sets its server's timer and puts it back.
    std::unique_ptr<XcbConnection> display;
    std::unique_ptr<XcbInstanceClaim> displayClaim;
    if (!std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY")) {
        const TerminationAtOnce stopEndsIt;
        std::string failure;
        display = XcbConnection::open(failure);
        if (display)
            displayClaim = std::make_unique<XcbInstanceClaim>(*display, "idle");
    }
    if (displayClaim && displayClaim->heldElsewhere()) {
        printIdleLine("another velmora-idle runs on this display already");
        return IdleExitStopped;
    }
    if (display) {
        display->onBroken([&] { launcher.sourceLost("the X server went away"); });
        loop.add(*display);
    }

    const std::unique_ptr<DbusConnection> sessionBus = DbusConnection::openSession(loop);
    std::unique_ptr<ScreenSaverService> screenSaverService;
    std::unique_ptr<InhibitForwardingCheck> forwardingCheck;
    std::unique_ptr<StatusService> statusService;
    std::vector<std::unique_ptr<DesktopInhibitor>> desktopInhibitors;
    if (sessionBus) {
        sessionBus->onLost([&] { launcher.sourceLost("the session bus went away"); });
        // Where the desktop serves the name, its inhibits go to its own record, asked below.
        screenSaverService = ScreenSaverService::serve(sessionBus->bus(), launcher, launcher);
        if (screenSaverService)
            launcher.addInhibitor(*screenSaverService);
        forwardingCheck = InhibitForwardingCheck::ask(sessionBus->bus(), [&] {
            return screenSaverService && screenSaverService->servesName();
        });
        // Its name is the session's launcher's: a second one leaves it to the first.
        statusService = StatusService::serve(
                sessionBus->bus(), [&] { return launcher.status(); },
                [&] {
                    printIdleLine("another velmora-idle runs in this session already");
                    launcher.finish(IdleExitStopped);
                });
        // Where the name turns out to be ours, the shield's question is not asked.
        for (const DesktopInhibitor::Service *service : DesktopInhibitor::All) {
            if (auto inhibitor = DesktopInhibitor::watch(sessionBus->bus(), *service, launcher)) {
                launcher.addInhibitor(*inhibitor);
                desktopInhibitors.push_back(std::move(inhibitor));
            }
        }
    }

    // logind on the system bus, and what locks the session.
    SessionWatch session(loop, launcher, *parsed.options);

    std::unique_ptr<IdleSource> source;
    IdleSourceSearch search(loop, parsed.options->timeout, launcher,
                            sessionBus ? sessionBus->bus() : nullptr, display.get());
    search.start([&](std::unique_ptr<IdleSource> found, const std::string &why) {
        if (!found) {
            printIdleLine("no idle source: " + why);
            launcher.finish(IdleExitNoSource);
            return;
        }
        source = std::move(found);
        launcher.useSource(*source);
        // Once there is a source: where there is none, that is the one thing to say.
        if (!sessionBus)
            printIdleLine("no session bus: programs that ask through D-Bus "
                          "(org.freedesktop.ScreenSaver) not to be disturbed cannot be heard");
        if (!session.withoutLogind().empty())
            printIdleLine(session.withoutLogind());
        printIdleLine("starts the saver after " + std::to_string(parsed.options->timeout.count())
                      + " idle seconds, as " + source->name() + " tells");
    });
    const int status = loop.run();
    if (display)
        loop.remove(*display);
    // A wait the system refused ended it as a stop request would.
    if (!loop.failure().empty()) {
        printIdleLine(loop.failure());
        return IdleExitNoSource;
    }
    return status;
}
