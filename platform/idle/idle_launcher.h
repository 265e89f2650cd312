#pragma once

#include "event_loop.h"
#include "idle_clock.h"
#include "idle_source.h"
#include "idle_status.h"
#include "inhibitor.h"
#include "launch_policy.h"
#include "saver_child.h"
#include "saver_control.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Starts the saver when the idle source says the user is idle, unless an inhibitor holds it
// off, and ends it with the launcher. What the source, the inhibitors and the saver tell is
// only recorded; the decision is made once per turn of the loop, after all of it was heard.
class IdleLauncher : public IdleSource::Listener, public Inhibitor::Listener, public SaverControl
{
public:
    IdleLauncher(EventLoop &loop, const std::string &saverProgram, std::chrono::seconds timeout);
    ~IdleLauncher();

    void addInhibitor(Inhibitor &inhibitor);
    // The source that tells it, for the status.
    void useSource(IdleSource &source) { m_source = &source; }
    // What locks the session when a program asks; none: nothing does.
    void onLockRequest(std::function<void()> lock) { m_lock = std::move(lock); }
    // Told each time a saver starts (true) and ends (false), beside the one of onSaverChanged:
    // the session's side, where the D-Bus service has that one.
    void watchSaver(std::function<void(bool shows)> watcher)
    {
        m_saverWatcher = std::move(watcher);
    }
    // Ends a running saver (SIGTERM, then SIGKILL after its grace), has the source put back what
    // it changed, and then ends the loop with the status: the first status given counts.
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
    void decide();
    void quitOnceFinished();
    void idleSpellMayStart();
    void askInhibitors();
    void cancelQuestions();
    void startSaver();
    bool startSaverChild(std::string *error);
    void saverEnded(std::chrono::steady_clock::duration ran);
    // Where simulated activity came after the source said idle: the spell starts once the
    // session has been idle for the timeout again.
    void waitForIdleAgain();

    EventLoop &m_loop;
    LaunchPolicy m_policy;
    IdleClock m_clock;
    SaverChild m_saver;
    std::vector<Inhibitor *> m_inhibitors;
    // One per inhibitor while they are asked, empty between.
    std::vector<std::optional<bool>> m_answers;
    IdleSource *m_source = nullptr;
    std::function<void()> m_lock;
    std::function<void(bool)> m_saverChanged;
    std::function<void(bool)> m_saverWatcher;
    IdleClock::TimePoint m_saverStartedAt;
    IdleClock::TimePoint m_idleSinceShown;
    EventLoop::TimerId m_idleAgainTimer = 0;
    EventLoop::TimerId m_freshCount = 0;
    std::optional<int> m_finishStatus;
    bool m_waitingForSource = false;
};
