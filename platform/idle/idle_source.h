#pragma once

#include "idle_status.h"

#include <functional>
#include <string>
#include <vector>

// Where the launcher hears that the user has been idle for the chosen time, and that they are
// back. One implementation per kind of desktop; each serves its connection on the event loop
// and wakes it only when one of these happens.
class IdleSource
{
public:
    class Listener
    {
    public:
        virtual void userIdle() = 0;
        virtual void userActive() = 0;
        // The display or the compositor went away; `what` names it for the one line.
        virtual void sourceLost(const std::string &what) = 0;

    protected:
        ~Listener() = default;
    };

    virtual ~IdleSource() = default;
    // For the line that says which source is used.
    virtual std::string name() const = 0;
    // What the source itself honours besides input, as far as it tells: appended to `into`.
    virtual void describeInhibitors(std::vector<InhibitorState> &into) const = 0;
    // As the launcher ends: puts back what it changed on its server. `done` runs once, once that
    // has reached the server or a bound has passed, from the loop or before this returns.
    virtual void putBack(std::function<void()> done) { done(); }
};
