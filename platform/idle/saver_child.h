#pragma once

#include "event_loop.h"

#include <functional>
#include <string>

#include <sys/types.h>

// The saver as the launcher's child: started with posix_spawn, its exit heard through a pidfd on
// the event loop, and reaped there, so that none is left behind.
class SaverChild : public EventSource
{
public:
    // `program` with `argument`; `ended` runs once the child has ended and was reaped.
    SaverChild(std::string program, std::string argument, std::function<void()> ended);
    ~SaverChild() override;
    SaverChild(const SaverChild &) = delete;
    SaverChild &operator=(const SaverChild &) = delete;

    // False, with the reason in `error`, when it could not be started.
    bool start(std::string *error);
    bool isRunning() const { return m_pid > 0; }
    // SIGTERM, which ends the saver with the pointer put back, then waits for it; SIGKILL if it
    // has not ended within seconds.
    void stop();

    int descriptor() const override { return m_pidfd; }
    bool prepareToWait() override { return false; }
    void dispatch(bool readable) override;

private:
    void reap(int options);

    std::string m_program;
    std::string m_argument;
    std::function<void()> m_ended;
    pid_t m_pid = -1;
    int m_pidfd = -1;
};
