#pragma once

#include <chrono>
#include <functional>
#include <poll.h>
#include <string>
#include <vector>

// A connection to a window system, as the event loop serves it.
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
    // After the wait, whether or not the descriptor became readable.
    virtual void dispatch(bool readable) = 0;
};

// The one loop of a toolkit-free front end: poll over the window system's descriptors, a
// timerfd for the frame clock and the termination signals. Nothing sleeps but poll, and nothing
// spins.
//
// Short of descriptors, the loop cannot be made, or cannot wait later on: failure() says so. A
// wait that fails runs the termination request's handler, so that the program ends as it would
// when asked to, with whatever it must put back put back.
class EventLoop
{
public:
    EventLoop();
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

    // Until quit(); returns its status.
    int run();
    void quit(int status);

    // Why the loop cannot run or could not go on, in one line; empty while all is well.
    const std::string &failure() const { return m_failure; }

private:
    void waitOnce();

    std::vector<EventSource *> m_sources;
    std::vector<EventSource *> m_waitingSources;
    std::vector<pollfd> m_descriptors;
    int m_timer = -1;
    std::function<void()> m_onTick;
    // Given while a tick ran, which its own handler must outlive.
    std::function<void()> m_nextOnTick;
    bool m_inTick = false;
    std::function<void()> m_onTerminationRequest;
    bool m_running = false;
    int m_status = 0;
    std::string m_failure;
};
