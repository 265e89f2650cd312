#pragma once

#include "event_loop.h"

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

// The program that locks the session where nothing answers logind (swaylock, say), run by the
// launcher itself with posix_spawnp and no shell. Nothing waits for it: its end is heard through
// a pidfd on the loop, and one that hangs only keeps running. A locker that stays in the
// foreground runs as long as the session is locked, so it is not ended with the launcher.
class LockCommand : public EventSource
{
public:
    // `ended` runs once a run has ended and was reaped.
    LockCommand(EventLoop &loop, std::vector<std::string> words, std::function<void()> ended);
    ~LockCommand() override;
    LockCommand(const LockCommand &) = delete;
    LockCommand &operator=(const LockCommand &) = delete;

    // False, with one line on standard error, when it could not be started.
    bool start();
    bool isRunning() const { return m_pid > 0; }

    int descriptor() const override { return m_pidfd; }
    bool prepareToWait() override { return false; }
    void dispatch(bool readable) override;

private:
    EventLoop &m_loop;
    std::vector<std::string> m_words;
    std::function<void()> m_ended;
    pid_t m_pid = -1;
    int m_pidfd = -1;
};
