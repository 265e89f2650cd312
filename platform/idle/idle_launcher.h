#pragma once

#include "event_loop.h"
#include "idle_source.h"
#include "inhibitor.h"
#include "launch_policy.h"
#include "saver_child.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Starts the saver when the idle source says the user is idle, unless an inhibitor holds it
// off, and ends it with the launcher. What the source, the inhibitors and the saver tell is
// only recorded; the decision is made once per turn of the loop, after all of it was heard.
class IdleLauncher : public IdleSource::Listener, public Inhibitor::Listener
{
public:
    IdleLauncher(EventLoop &loop, const std::string &saverProgram, std::chrono::seconds timeout);
    ~IdleLauncher();

    void addInhibitor(Inhibitor &inhibitor);
    // Ends a running saver (SIGTERM, then SIGKILL after its grace) and then the loop with the
    // status: the first status given counts.
    void finish(int status);

    void userIdle() override;
    void userActive() override;
    void sourceLost(const std::string &what) override;
    void inhibitionMayHaveEnded() override;

private:
    void decide();
    void askInhibitors();
    void cancelQuestions();
    void startSaver();

    EventLoop &m_loop;
    const std::chrono::seconds m_timeout;
    LaunchPolicy m_policy;
    SaverChild m_saver;
    std::vector<Inhibitor *> m_inhibitors;
    // One per inhibitor while they are asked, empty between.
    std::vector<std::optional<bool>> m_answers;
    EventLoop::TimerId m_freshCount = 0;
    std::optional<int> m_finishStatus;
};
