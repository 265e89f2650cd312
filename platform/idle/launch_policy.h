#pragma once

#include <chrono>

// When to start the saver, told what happened by the launcher, which carries out what it says:
// it asks the inhibitors whenever wantsAnswers(), hands the answers to answered(), starts a
// saver when that says so, and runs a timer of the idle time while countsAfresh().
//
// An idle spell brings a saver once nothing holds it off. Where something held it off, the
// idle time is counted afresh from the moment it let go; so too after a saver that ended while
// the user stayed idle (one that failed within ShortestRun of its start excepted, which is not
// started again in that spell, so that it never loops).
class LaunchPolicy
{
public:
    static constexpr std::chrono::milliseconds ShortestRun {1000};

    void userIdle();
    void userActive();
    // Whether any inhibitor held the saver off, once all have answered; true when the saver is
    // to start now.
    bool answered(bool held);
    void inhibitionMayHaveEnded();
    void saverStarted();
    void saverEnded(std::chrono::steady_clock::duration ran);
    void freshCountElapsed();

    bool wantsAnswers() const;
    bool countsAfresh() const { return m_countingAfresh; }

private:
    bool m_idle = false;
    bool m_running = false;
    // What the inhibitors said held it off; until one of them tells of an end, nobody is asked.
    bool m_held = false;
    bool m_endHeard = false;
    bool m_countingAfresh = false;
    bool m_spellSpent = false;
};
