#include "termination_signals.h"

#include "standard_streams.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
int earlyStatus = 0;
int signalPipeError = 0;
volatile sig_atomic_t routedToEventLoop = 0;
volatile sig_atomic_t graceSeconds = 0;
volatile sig_atomic_t graceRunning = 0;
constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

void endNow(int)
{
    ::_exit(earlyStatus);
}

void onSignal(int)
{
    if (!routedToEventLoop)
        ::_exit(earlyStatus);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    if (graceSeconds > 0 && !graceRunning) {
        graceRunning = 1;
        ::alarm(unsigned(graceSeconds));
    }
}

} // namespace

void catchTerminationSignals(int status)
{
    // Else the signal pipe could take a closed standard stream's number, and every warning
    // written there would read as a stop request.
    guardStandardStreams();
    earlyStatus = status;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        ::fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    } else {
        signalPipeError = errno;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int number : Signals) {
        // A launcher that ignores SIGINT or SIGHUP (a shell's job in the background, nohup)
        // means it: caught only once main runs, such a signal would be lost in the first
        // milliseconds and end the saver later. SIGTERM is how launchers stop a saver.
        struct sigaction inherited = {};
        if (number != SIGTERM && ::sigaction(number, nullptr, &inherited) == 0
            && inherited.sa_handler == SIG_IGN)
            continue;
        ::sigaction(number, &action, nullptr);
        sigaddset(&blocked, number);
    }
    // A mask is inherited across exec: a launcher that blocked these would leave us unstoppable.
    ::sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
}

void endTerminationRequestsWithin(unsigned seconds)
{
    struct sigaction action = {};
    action.sa_handler = endNow;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGALRM, &action, nullptr) == 0)
        graceSeconds = sig_atomic_t(seconds);
}

int terminationSignalDescriptor()
{
    return signalPipe[0];
}

std::string terminationSignalFailure()
{
    if (signalPipe[0] >= 0)
        return {};
    return "no socket pair for the termination signals ("
            + std::string(signalPipeError ? std::strerror(signalPipeError) : "not set up") + ')';
}

void routeTerminationSignals(bool toEventLoop)
{
    routedToEventLoop = toEventLoop && signalPipe[0] >= 0;
}

bool takeTerminationSignal()
{
    char bytes[16];
    bool any = false;
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0)
        any = true;
    return any;
}

TerminationAtOnce::TerminationAtOnce()
    : m_wasRouted(routedToEventLoop != 0)
{
    routedToEventLoop = 0;
    // One that came just before, and waits in the pipe for the loop, ends it now too.
    if (m_wasRouted && takeTerminationSignal())
        ::_exit(earlyStatus);
}

TerminationAtOnce::~TerminationAtOnce()
{
    routedToEventLoop = m_wasRouted;
}
