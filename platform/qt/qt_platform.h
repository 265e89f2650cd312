#pragma once

#include <string>

// Qt ends the whole process with SIGABRT when the platform it is told to use cannot be had: no
// plugin for it, a plugin that does not load, or no display of that kind to connect to. So the
// module chooses before Qt starts: the platform asked for (`-platform` on the command line, else
// QT_QPA_PLATFORM, a list by ';' as Qt reads it), else and failing that whichever of Wayland and
// X11 answers, and hands Qt only the one that will do. A choice other than the one asked for is
// told in one line on standard error. Empty when one will do, else why none does.
std::string chooseQtPlatform(int argc, char **argv);
