/*
 * Turns readiness, deadlines and signals into handler calls, all made one after another from a
 * single poll loop. Each turn rebuilds the descriptor list from the registered sources, puts the
 * tick timer and the signal descriptor after them, and sleeps until the earliest deadline of a
 * source or one-shot timer. Handlers may add or remove sources, start timers or quit, so a turn
 * works on a copy of the source list and checks m_running before it goes on to further handlers.
 * quit() only clears that flag, and run() returns once the turn has unwound.
 */
#include "event_loop.h"

#include "termination_signals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace {

std::string waitFailure(int error, std::size_t descriptors)
{
    // With two sources the loop polls four descriptors, so a limit lowered to 3 gives the message
    // that names both numbers.
    rlimit limit = {};
    // Linux's poll refuses more descriptors than the process may have open.
    if (error == EINVAL && ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < descriptors)
        return "the event loop cannot wait: the limit of open files ("
                + std::to_string(limit.rlim_cur) + ") is below the " + std::to_string(descriptors)
                + " descriptors it watches";
    return "the event loop cannot wait: " + std::string(std::strerror(error));
}

} // namespace

EventLoop::EventLoop(int failureStatus)
    : m_failureStatus(failureStatus)
    , m_timer(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
{
    // Kept at once, since the calls below may overwrite errno.
    const int timerError = errno;
    // Said in the order they were made: the first that failed is the one to mend.
    if (const std::string signals = terminationSignalFailure(); !signals.empty())
        m_failure = "cannot set up the event loop: " + signals;
    else if (m_timer < 0)
        m_failure = "cannot set up the event loop: no timer for the ticks ("
                + std::string(std::strerror(timerError)) + ')';
}

EventLoop::~EventLoop()
{
    if (m_onTerminationRequest)
        routeTerminationSignals(false);
    if (m_timer >= 0)
        ::close(m_timer);
}

void EventLoop::add(EventSource &source)
{
    m_sources.push_back(&source);
}

void EventLoop::remove(EventSource &source)
{
    std::erase(m_sources, &source);
}

void EventLoop::startTicks(std::chrono::milliseconds interval, std::function<void()> onTick)
{
    (m_inTick ? m_nextOnTick : m_onTick) = std::move(onTick);
    // Split for itimerspec, whose nanoseconds must stay below one second: 1500 ms becomes 1 s and
    // 500,000,000 ns.
    const auto nanoseconds = std::chrono::nanoseconds(interval).count();
    itimerspec period = {};
    period.it_interval.tv_sec = nanoseconds / 1'000'000'000;
    period.it_interval.tv_nsec = nanoseconds % 1'000'000'000;
    // The first tick comes one interval from now; a zero here would disarm the timer.
    period.it_value = period.it_interval;
    ::timerfd_settime(m_timer, 0, &period, nullptr);
}

void EventLoop::stopTicks()
{
    const itimerspec disarmed = {};
    // The handler stays: this may be called from inside it.
    ::timerfd_settime(m_timer, 0, &disarmed, nullptr);
}

void EventLoop::onTerminationRequest(std::function<void()> handler)
{
    m_onTerminationRequest = std::move(handler);
    routeTerminationSignals(true);
}

EventLoop::TimerId EventLoop::startTimer(std::chrono::milliseconds delay,
                                         std::function<void()> onTimeout)
{
    const TimerId id = ++m_lastTimer;
    m_timers.emplace(std::chrono::steady_clock::now() + delay, Timer {id, std::move(onTimeout)});
    return id;
}

void EventLoop::cancelTimer(TimerId id)
{
    // The queue is ordered by time, not by id, so finding an id takes a walk through it.
    const auto timer = std::find_if(m_timers.begin(), m_timers.end(),
                                    [id](const auto &entry) { return entry.second.id == id; });
    if (timer != m_timers.end())
        m_timers.erase(timer);
}

int EventLoop::run()
{
    // An earlier quit() is used up here, so that it stops one run only.
    m_running = !std::exchange(m_quitBeforeRun, false);
    if (m_running && m_afterDispatch)
        m_afterDispatch();
    while (m_running)
        waitOnce();
    return m_status;
}

void EventLoop::quit(int status)
{
    m_status = status;
    if (!m_running)
        m_quitBeforeRun = true;
    m_running = false;
}

void EventLoop::waitOnce()
{
    // Copies: a handler may add or remove sources. Kept from wait to wait, so that a tick
    // allocates nothing.
    std::vector<EventSource *> &sources = m_waitingSources;
    sources = m_sources;
    std::vector<pollfd> &descriptors = m_descriptors;
    descriptors.clear();
    bool queued = false;
    std::optional<std::chrono::steady_clock::time_point> wake;
    for (EventSource *source : sources) {
        // The call stands first so that it is made for each source, even once an earlier one has
        // reported queued events.
        queued = source->prepareToWait() || queued;
        const short events = source->waitsToWrite() ? POLLIN | POLLOUT : POLLIN;
        descriptors.push_back({source->descriptor(), events, 0});
        if (const auto at = source->wakeAt(); at && (!wake || *at < *wake))
            wake = at;
    }
    // After the preparations, which may start timers.
    if (!m_timers.empty() && (!wake || m_timers.begin()->first < *wake))
        wake = m_timers.begin()->first;
    // Sources keep their index in both lists; the timer follows them and the signals come right
    // after it.
    const std::size_t timerIndex = descriptors.size();
    descriptors.push_back({m_timer, POLLIN, 0});
    descriptors.push_back({terminationSignalDescriptor(), POLLIN, 0});

    if (::poll(descriptors.data(), descriptors.size(), queued ? 0 : waitMilliseconds(wake)) < 0
        && errno != EINTR) {
        // Recorded before the handler runs, so that the handler can already read failure().
        m_failure = waitFailure(errno, descriptors.size());
        if (m_onTerminationRequest)
            m_onTerminationRequest();
        if (m_running)
            quit(m_failureStatus);
        return;
    }

    // A handler may have removed a source later in the copy, so each is looked up again before it
    // is touched. Room to write alone does not count as readable, while a hang-up or error does.
    for (std::size_t i = 0; i < sources.size() && m_running; ++i) {
        if (std::find(m_sources.begin(), m_sources.end(), sources[i]) != m_sources.end())
            sources[i]->dispatch((descriptors[i].revents & ~POLLOUT) != 0);
    }
    if (m_running && descriptors[timerIndex + 1].revents && takeTerminationSignal()
        && m_onTerminationRequest)
        m_onTerminationRequest();
    // One read takes the whole count of expirations, so several missed ticks make one call. If a
    // source's handler has just stopped or restarted the ticks, the non-blocking read finds
    // nothing and no stale tick runs.
    std::uint64_t expirations = 0;
    if (m_running && descriptors[timerIndex].revents
        && ::read(m_timer, &expirations, sizeof expirations) == sizeof expirations && m_onTick) {
        m_inTick = true;
        m_onTick();
        m_inTick = false;
        // Swapped only now, since replacing m_onTick earlier would destroy the function while it
        // runs.
        if (m_nextOnTick)
            m_onTick = std::exchange(m_nextOnTick, nullptr);
    }
    runDueTimers();
    if (m_running && m_afterDispatch)
        m_afterDispatch();
}

int EventLoop::waitMilliseconds(std::optional<std::chrono::steady_clock::time_point> wake) const
{
    if (!wake)
        return -1;
    // Rounded up: a wait that ends a little early would only come round again at once.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *wake - std::chrono::steady_clock::now());
    // With 1.2 ms left this gives 2, and a time already past gives 0. A wait cut to INT_MAX merely
    // ends early, and the next turn works out the rest.
    return int(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

void EventLoop::runDueTimers()
{
    // Not those that the timers run now start, which would come round within the same turn.
    const TimerId newest = m_lastTimer;
    const auto now = std::chrono::steady_clock::now();
    auto timer = m_timers.begin();
    while (m_running && timer != m_timers.end() && timer->first <= now) {
        // If newest is 5, a timer 6 started by one of these handlers is stepped over and stays
        // queued for a later turn.
        if (timer->second.id > newest) {
            ++timer;
            continue;
        }
        // Moved out and erased before the call, so that the handler may start or cancel timers,
        // even its own id, without touching the entry it came from.
        const std::function<void()> onTimeout = std::move(timer->second.onTimeout);
        m_timers.erase(timer);
        onTimeout();
        // It may have started or cancelled others.
        timer = m_timers.begin();
    }
}
