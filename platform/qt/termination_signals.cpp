/*
 * On Unix, ends the process on a termination signal until a TerminationSignals object lives, then
 * turns the signal into a byte on a socket pair, which Qt's event loop reads before it calls the
 * handler. catchTerminationSignals() has to run first, as it makes the descriptors; without them
 * the constructor returns early.
 */
#include "termination_signals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
int earlyStatus = 0;
volatile sig_atomic_t handledByEventLoop = 0;
constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int)
{
    // Only async-signal-safe calls may run here, hence _exit(), which skips exit handlers and
    // static destructors.
    if (!handledByEventLoop)
        ::_exit(earlyStatus);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void catchTerminationSignals(int status)
{
    earlyStatus = status;
    // The write end must not block, or a full buffer would hang the program inside the signal
    // handler.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0)
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int number : Signals) {
        ::sigaction(number, &action, nullptr);
        sigaddset(&blocked, number);
    }
    // A mask is inherited across exec: a launcher that blocked these would leave us unstoppable.
    ::sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
}

TerminationSignals::TerminationSignals(std::function<void()> handler)
    : m_handler(std::move(handler))
{
    if (signalPipe[0] < 0)
        return;
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        m_handler();
    });
    // Set last, so that no signal is diverted before something listens on the descriptor.
    handledByEventLoop = 1;
}

TerminationSignals::~TerminationSignals()
{
    handledByEventLoop = 0;
}

#else

// Windows ends a saver through its window, which runs the exit sequence already.
void catchTerminationSignals(int) { }

TerminationSignals::TerminationSignals(std::function<void()> handler)
    : m_handler(std::move(handler))
{ }

TerminationSignals::~TerminationSignals() = default;

#endif
