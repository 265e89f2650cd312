// Measures how soon after exec the program takes its termination signals over: it starts the
// program again and again and sends one signal at a growing delay after posix_spawn returned
// (which is after the exec), then sees how it ended. Until the program's handler is in place the
// signal does what the launcher left it to do: SIGTERM kills (status 143 in a shell), and a
// SIGINT that the launcher ignores is lost, the program running on.
//
//   signal_window [--ignored-sigint] [--trials N] [--step-us S] [--max-us M] PROGRAM ARGS...
//
// Prints a line per delay, then the window: the latest delay at which the signal still found no
// handler, and the earliest from which every trial found one. DISPLAY must name a server the
// program can show on.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char **environ;

namespace {

// How long a program that took no signal is given before it counts as having lost it.
constexpr long LostAfterMs = 500;

timespec after(const timespec &start, long nanoseconds)
{
    timespec at = start;
    at.tv_nsec += nanoseconds;
    at.tv_sec += at.tv_nsec / 1'000'000'000;
    at.tv_nsec %= 1'000'000'000;
    return at;
}

// True when the program ended within the time; status then holds how.
bool waitFor(pid_t pid, long milliseconds, int &status)
{
    for (long waited = 0; waited <= milliseconds; waited += 5) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return true;
        ::usleep(5000);
    }
    return false;
}

enum class Outcome { NoHandler, Handled, Other };

Outcome trial(char **argv, long delayNs, bool ignoredInterrupt)
{
    const int number = ignoredInterrupt ? SIGINT : SIGTERM;
    pid_t pid = -1;
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return Outcome::Other;
    const timespec at = after(start, delayNs);
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    ::kill(pid, number);

    int status = 0;
    if (!waitFor(pid, LostAfterMs, status)) {
        // Lost: the signal found it ignored. A second one, with the handler surely in place,
        // shows whether it would have ended the program after all.
        ::kill(pid, number);
        const bool endsLater = waitFor(pid, LostAfterMs, status);
        if (!endsLater) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        if (endsLater)
            std::printf("  (a second SIGINT, %ld ms later, ended it with status %d)\n", LostAfterMs,
                        WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return Outcome::NoHandler;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == number)
        return Outcome::NoHandler;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::Handled : Outcome::Other;
}

} // namespace

int main(int argc, char *argv[])
{
    bool ignoredInterrupt = false;
    int trials = 10;
    long stepUs = 250;
    long maxUs = 20000;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        const std::string option = argv[first];
        if (option == "--ignored-sigint")
            ignoredInterrupt = true;
        else if (option == "--trials" && first + 1 < argc)
            trials = std::atoi(argv[++first]);
        else if (option == "--step-us" && first + 1 < argc)
            stepUs = std::atol(argv[++first]);
        else if (option == "--max-us" && first + 1 < argc)
            maxUs = std::atol(argv[++first]);
    }
    if (first >= argc) {
        std::fprintf(stderr,
                     "usage: %s [--ignored-sigint] [--trials N] [--step-us S] "
                     "[--max-us M] PROGRAM ARGS...\n",
                     argv[0]);
        return 2;
    }
    // Inherited across exec, as a shell leaves it for a job in the background.
    if (ignoredInterrupt)
        std::signal(SIGINT, SIG_IGN);

    long latestUnhandled = -1;
    long handledFrom = -1;
    for (long delayUs = 0; delayUs <= maxUs; delayUs += stepUs) {
        int unhandled = 0, handled = 0, other = 0;
        for (int i = 0; i < trials; ++i) {
            switch (trial(argv + first, delayUs * 1000, ignoredInterrupt)) {
            case Outcome::NoHandler:
                ++unhandled;
                break;
            case Outcome::Handled:
                ++handled;
                break;
            case Outcome::Other:
                ++other;
                break;
            }
        }
        std::printf("delay_us=%ld no_handler=%d handled=%d other=%d\n", delayUs, unhandled, handled,
                    other);
        std::fflush(stdout);
        if (unhandled > 0) {
            latestUnhandled = delayUs;
            handledFrom = -1;
        } else if (handledFrom < 0 && handled == trials) {
            handledFrom = delayUs;
        }
    }
    std::printf("window: no handler up to %ld us; every trial handled from %ld us\n",
                latestUnhandled, handledFrom);
    return 0;
}
