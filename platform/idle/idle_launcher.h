#pragma once

#include "event_loop.h"
#include "idle_source.h"
#include "launch_policy.h"
#include "saver_child.h"

#include <string>
#include <vector>

// Starts the saver when the idle source says the user is idle, unless an inhibitor holds it
// off, and ends it with the launcher.
class IdleLauncher : public IdleSource::Listener, public Inhibitor::Listener
{
public:
    IdleLauncher(EventLoop &loop, const std::string &saverProgram);
    ~IdleLauncher();

    void addInhibitor(Inhibitor &inhibitor) { m_inhibitors.push_back(&inhibitor); }
    // Ends a running saver and then the loop with the status.
    void finish(int status);

    void userIdle() override;
    void userActive() override;
    void sourceLost(const std::string &what) override;
    void inhibitionMayHaveEnded() override;

private:
    bool inhibited() const;
    void startSaver();

    EventLoop &m_loop;
    LaunchPolicy m_policy;
    SaverChild m_saver;
    std::vector<Inhibitor *> m_inhibitors;
};
