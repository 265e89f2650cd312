#include "child_process.h"

#include <csignal>
#include <sys/prctl.h>

void dieWithTestProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}
