#pragma once

#include "event_loop.h"

#include <chrono>
#include <functional>
#include <string>

#include <sys/types.h>

// The saver as the launcher's child: started with posix_spawn, its exit heard through a pidfd on
// the event loop, and reaped there, so that none is left behind. Nothing here waits: a stop
// sends SIGTERM and arms a timer for SIGKILL, which the child's exit cancels.
class SaverChild : public EventSource
{
public:
    // Far longer than a saver takes to put the pointer back and end.
    static constexpr std::chrono::milliseconds StopGrace {5000};

    // `program` with `argument`; `ended` runs from the loop once the child has ended and was
    // reaped, with how long it ran.
    SaverChild(EventLoop &loop, std::string program, std::string argument,
               std::function<void(std::chrono::steady_clock::duration ran)> ended);
    // One still running is killed and reaped: the loop that would have waited has ended.
    ~SaverChild() override;
    SaverChild(const SaverChild &) = delete;
    SaverChild &operator=(const SaverChild &) = delete;

    // False, with the reason in `error`, when it could not be started.
    bool start(std::string *error);
    // Until it has ended and was reaped, a stop under way included.
    bool isRunning() const { return m_pid > 0; }
    // SIGTERM, which ends the saver with the pointer put back; SIGKILL if it has not ended
    // within the grace. False when none runs, so that `ended` will not come. Again while one
    // is stopping, nothing more.
    bool stop();

    int descriptor() const override { return m_pidfd; }
    bool prepareToWait() override { return false; }
    void dispatch(bool readable) override;

private:
    void reap(int options);

    EventLoop &m_loop;
    std::string m_program;
    std::string m_argument;
    std::function<void(std::chrono::steady_clock::duration)> m_ended;
    pid_t m_pid = -1;
    int m_pidfd = -1;
    std::chrono::steady_clock::time_point m_startedAt;
    EventLoop::TimerId m_kill = 0;
};
