/*
 * A timer runs while the saver shows; when it fires the session is locked, and success ends the
 * saver.
 */
#include "lock_after_saver.h"

#include "session_locker.h"

LockAfterSaver::LockAfterSaver(EventLoop &loop, std::chrono::seconds after, SessionLocker &locker,
                               std::function<void()> endSaver)
    : m_loop(loop)
    , m_after(after)
    , m_locker(locker)
    , m_endSaver(std::move(endSaver))
{ }

LockAfterSaver::~LockAfterSaver()
{
    m_loop.cancelTimer(m_timer);
}

void LockAfterSaver::saverChanged(bool shows)
{
    m_shows = shows;
    // Cancelled in both cases, so that a repeated true starts the time over instead of leaving two
    // timers.
    m_loop.cancelTimer(m_timer);
    m_timer = shows ? m_loop.startTimer(m_after, [this] { lock(); }) : 0;
}

void LockAfterSaver::lock()
{
    m_timer = 0;
    // A user back before the answer came has ended the saver already.
    m_locker.lock([this](bool locked) {
        if (locked && m_shows)
            m_endSaver();
    });
}
