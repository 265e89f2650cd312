#pragma once

#include "event_loop.h"
#include "idle_clock.h"
#include "idle_source.h"
#include "idle_status.h"
#include "launch_policy.h"
#include "saver_child.h"
#include "saver_control.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Starts the saver when the idle source says the user is idle, unless an inhibitor holds it
// off, and ends it with the launcher.
class IdleLauncher : public IdleSource::Listener, public Inhibitor::Listener, public SaverControl
{
public:
    IdleLauncher(EventLoop &loop, const std::string &saverProgram, std::chrono::seconds timeout);
    ~IdleLauncher();

    void addInhibitor(Inhibitor &inhibitor) { m_inhibitors.push_back(&inhibitor); }
    // The source that tells it, for the status.
    void useSource(const IdleSource &source) { m_source = &source; }
    // What locks the session when a program asks; none: nothing does.
    void onLockRequest(std::function<void()> lock) { m_lock = std::move(lock); }
    // Told each time a saver starts (true) and ends (false), beside the one of onSaverChanged:
    // the session's side, where the D-Bus service has that one.
    void watchSaver(std::function<void(bool shows)> watcher)
    {
        m_saverWatcher = std::move(watcher);
    }
    // Ends a running saver and then the loop with the status.
    void finish(int status);
    IdleStatus status() const;

    void userIdle() override;
    void userActive() override;
    void sourceLost(const std::string &what) override;
    void inhibitionMayHaveEnded() override;

    bool saverShows() const override { return m_saver.isRunning(); }
    std::chrono::seconds saverShownFor() const override;
    std::chrono::seconds sessionIdleFor() const override;
    bool showSaver(std::string *error) override;
    void endSaver() override;
    void simulateUserActivity() override;
    bool lockSession() override;
    void onSaverChanged(std::function<void(bool shows)> changed) override
    {
        m_saverChanged = std::move(changed);
    }

private:
    void idleSpellMayStart();
    bool inhibited() const;
    void startSaver();
    bool startSaverChild(std::string *error);
    void saverEnded();
    // Where simulated activity came after the source said idle: the spell starts once the
    // session has been idle for the timeout again.
    void waitForIdleAgain();

    EventLoop &m_loop;
    LaunchPolicy m_policy;
    IdleClock m_clock;
    SaverChild m_saver;
    std::vector<Inhibitor *> m_inhibitors;
    const IdleSource *m_source = nullptr;
    std::function<void()> m_lock;
    std::function<void(bool)> m_saverChanged;
    std::function<void(bool)> m_saverWatcher;
    IdleClock::TimePoint m_saverStartedAt;
    EventLoop::TimerId m_idleAgainTimer = 0;
};
