#pragma once

#include <string>

// Idle launchers and lockers stop a saver with SIGTERM, some with SIGINT or SIGHUP, and may do
// so the moment they have started it.
//
// catchTerminationSignals() comes first in main: it guards the standard streams
// (standard_streams.h), and from then on such a signal ends the process at once with
// `status`, which is all there is to do while nothing needs putting back. While
// they are routed to the event loop, the handler only makes terminationSignalDescriptor()
// readable instead, and the loop runs its own handler. A SIGINT or SIGHUP that the launcher
// left ignored stays ignored.
void catchTerminationSignals(int status);

// Never -1 after catchTerminationSignals(), unless the system had no descriptor to give.
int terminationSignalDescriptor();
// Why there is no such descriptor, in words; empty when there is one.
std::string terminationSignalFailure();
void routeTerminationSignals(bool toEventLoop);
// For a loop that something may hold past a request, as Qt's may be held inside a call that
// never returns: once routed, a request that has not ended the process within this time ends
// it all the same, with the status given to catchTerminationSignals().
void endTerminationRequestsWithin(unsigned seconds);
// Reads what one or more signals left; true when there was something.
bool takeTerminationSignal();

// While it lives, a termination signal ends the process at once again, as before the event loop
// took them over: for a call that waits on another program (a display server's answers) at a
// time when nothing needs putting back, so that one that never answers cannot keep the process
// from ending.
class TerminationAtOnce
{
public:
    TerminationAtOnce();
    ~TerminationAtOnce();
    TerminationAtOnce(const TerminationAtOnce &) = delete;
    TerminationAtOnce &operator=(const TerminationAtOnce &) = delete;

private:
    bool m_wasRouted;
};
