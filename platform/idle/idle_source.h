#pragma once

#include <string>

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
};
