#pragma once

#include "idle_status.h"

#include <functional>
#include <vector>

// Something a desktop or a program can hold to keep the saver away, asked before it starts.
class Inhibitor
{
public:
    class Listener
    {
    public:
        // The inhibition may have ended: the launcher asks again whether the saver may start.
        virtual void inhibitionMayHaveEnded() = 0;

    protected:
        ~Listener() = default;
    };

    // Whether it holds the saver off now.
    using Answered = std::function<void(bool holds)>;

    virtual ~Inhibitor() = default;
    // Finds out without waiting: `answered` runs once, from the loop or before this returns,
    // unless asked again or destroyed first. One that cannot tell within a bound answers false.
    virtual void ask(Answered answered) = 0;
    // The answer to a question still out never comes.
    virtual void cancel() = 0;
    // What it holds as far as it knows, for the status: appended to `into`.
    virtual void describe(std::vector<InhibitorState> &into) const = 0;
};
