#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

// Something the event loop waits on: a display's or compositor's connection, a bus, a child
// process.
class EventSource
{
public:
    virtual ~EventSource() = default;

    virtual int descriptor() const = 0;
    // Just before the loop waits: send what is buffered. True when events are queued already,
    // so that the loop must not wait for the descriptor.
    virtual bool prepareToWait() = 0;
    // After prepareToWait(): part of what it was to send is still waiting for room, so the loop
    // wakes when the descriptor takes more too.
    virtual bool waitsToWrite() const { return false; }
    // After prepareToWait(): a time by which the source is to be dispatched even if its
    // descriptor stays quiet, as a bus's unanswered calls time out.
    virtual std::optional<std::chrono::steady_clock::time_point> wakeAt() const { return {}; }
    // After the wait, whether or not the descriptor became readable.
    virtual void dispatch(bool readable) = 0;
};

// The one loop of a toolkit-free program: poll over its sources' descriptors, a timerfd for the
// frame clock and the termination signals, woken too by the earliest one-shot timer. Nothing
// sleeps but poll, and nothing spins.
//
// One turn: wait, dispatch every source, then a termination request, then the tick, then the
// one-shot timers that are due, and last the step given to afterDispatch(). So listeners may
// only record what they heard, and the step decides once for all of it.
//
// Short of descriptors, the loop cannot be made, or cannot wait later on: failure() says so. A
// wait that fails runs the termination request's handler, so that the program ends as it would
// when asked to, with whatever it must put back put back; where that handler does not end the
// loop, run() returns `failureStatus`.
class EventLoop
{
public:
    using TimerId = std::uint64_t;

    explicit EventLoop(int failureStatus);
    ~EventLoop();
    EventLoop(const EventLoop &) = delete;
    EventLoop &operator=(const EventLoop &) = delete;

    void add(EventSource &source);
    void remove(EventSource &source);
    // Ticks that fall due while a tick runs are not caught up: the next comes one interval on.
    // From inside a tick too, where the new handler serves from the next tick on.
    void startTicks(std::chrono::milliseconds interval, std::function<void()> onTick);
    void stopTicks();
    // Takes over SIGTERM, SIGINT and SIGHUP from catchTerminationSignals() while the loop lives.
    void onTerminationRequest(std::function<void()> handler);

    // Runs `onTimeout` once, from the loop, `delay` from now; never from inside this call, even
    // with no delay. Timers due in the same turn run in the order of their times.
    TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> onTimeout);
    // Does nothing for a timer that has run or was cancelled already, nor for 0.
    void cancelTimer(TimerId id);
    // The step run at the end of every turn while the loop runs, and once as it starts, for
    // what was recorded before; one at a time, the last given.
    void afterDispatch(std::function<void()> step) { m_afterDispatch = std::move(step); }

    // Until quit(); returns its status. One quit before it makes it return at once.
    int run();
    void quit(int status);

    // Why the loop cannot run or could not go on, in one line; empty while all is well.
    const std::string &failure() const { return m_failure; }

private:
    struct Timer
    {
        TimerId id;
        std::function<void()> onTimeout;
    };
    using TimerQueue = std::multimap<std::chrono::steady_clock::time_point, Timer>;

    void waitOnce();
    int waitMilliseconds(std::optional<std::chrono::steady_clock::time_point> wake) const;
    void runDueTimers();

    int m_failureStatus;
    std::vector<EventSource *> m_sources;
    std::vector<EventSource *> m_waitingSources;
    std::vector<pollfd> m_descriptors;
    int m_timer = -1;
    std::function<void()> m_onTick;
    // Given while a tick ran, which its own handler must outlive.
    std::function<void()> m_nextOnTick;
    bool m_inTick = false;
    std::function<void()> m_onTerminationRequest;
    TimerQueue m_timers;
    TimerId m_lastTimer = 0;
    std::function<void()> m_afterDispatch;
    bool m_running = false;
    bool m_quitBeforeRun = false;
    int m_status = 0;
    std::string m_failure;
};
