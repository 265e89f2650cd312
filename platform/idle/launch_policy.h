#pragma once

// When to start the saver: once per idle spell, never while something inhibits it, never
// while one runs. The launcher tells it what happened and starts a saver when it says so.
class LaunchPolicy
{
public:
    // Each returns true when the saver is to start now; `inhibited` is asked only then.
    template<typename Inhibited> bool userIdle(Inhibited inhibited)
    {
        m_idle = true;
        return mayStart() && !inhibited();
    }
    // What held it off has ended, and the user may still be idle.
    template<typename Inhibited> bool inhibitionEnded(Inhibited inhibited)
    {
        return m_idle && mayStart() && !inhibited();
    }
    void userActive();
    void saverStarted();
    void saverEnded();

    bool saverRunning() const { return m_running; }

private:
    bool mayStart() const { return !m_running && !m_startedThisSpell; }

    bool m_idle = false;
    bool m_running = false;
    // A saver that ended while the user stayed idle (killed, or another one ran already) is not
    // started again until the user has come back and gone idle once more.
    bool m_startedThisSpell = false;
};
