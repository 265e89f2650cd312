#pragma once

// `velmora-idle --status`: asks the session's running launcher what it knows and prints it on
// standard output, one fact a line. Within seconds whatever the bus or the launcher do: a
// launcher that does not answer in time counts as none. Returns the exit status.
int printLauncherStatus();
