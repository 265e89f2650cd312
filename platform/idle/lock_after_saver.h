#pragma once

#include "event_loop.h"

#include <chrono>
#include <functional>

class SessionLocker;

// Once the saver has shown for the time asked, locks the session and then ends the saver, as
// Windows' grace period does: a user back sooner only ends the saver. Where the lock fails the
// saver stays, which at least covers the screen.
class LockAfterSaver
{
public:
    LockAfterSaver(EventLoop &loop, std::chrono::seconds after, SessionLocker &locker,
                   std::function<void()> endSaver);
    ~LockAfterSaver();
    LockAfterSaver(const LockAfterSaver &) = delete;
    LockAfterSaver &operator=(const LockAfterSaver &) = delete;

    void saverChanged(bool shows);

private:
    void lock();

    EventLoop &m_loop;
    const std::chrono::seconds m_after;
    SessionLocker &m_locker;
    std::function<void()> m_endSaver;
    EventLoop::TimerId m_timer = 0;
    bool m_shows = false;
};
