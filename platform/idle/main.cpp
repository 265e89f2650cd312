#include "event_loop.h"
#include "idle_exit_status.h"
#include "idle_launcher.h"
#include "idle_messages.h"
#include "idle_options.h"
#include "idle_sources.h"
#include "posix_files.h"
#include "standard_streams.h"
#include "termination_signals.h"

#include <cstdio>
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
    const std::string directory = PosixFiles::programDirectory();
    if (directory.empty()) {
        printIdleLine("the system does not say where this program is, so the saver beside it "
                      "cannot be found");
        return IdleExitNoSource;
    }

    EventLoop loop;
    IdleLauncher launcher(loop, directory + PosixFiles::PathSeparator + "velmora");
    loop.onTerminationRequest([&] { launcher.finish(IdleExitStopped); });
    const std::unique_ptr<IdleSource> source
            = openIdleSource(loop, parsed.options->timeout, launcher);
    if (!source) {
        printIdleLine("no idle source: neither the compositor nor the X server says when the "
                      "user is idle");
        return IdleExitNoSource;
    }
    printIdleLine("starts the saver after " + std::to_string(parsed.options->timeout.count())
                  + " idle seconds, as " + source->name() + " tells");
    return loop.run();
}
