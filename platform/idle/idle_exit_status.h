#pragma once

// What the launcher reports to whoever started it.
enum IdleExitStatus : int {
    // Asked to end (SIGTERM, SIGINT, SIGHUP), with its saver ended first; or --help, --version.
    IdleExitStopped = 0,
    // No idle source answered, or the display or compositor went away.
    IdleExitNoSource = 1,
    // --status found no launcher of the session to ask, or none answered in time.
    IdleExitNoLauncher = 1,
    // The command line was not understood; the usage line said what it takes.
    IdleExitUsage = 2,
};
