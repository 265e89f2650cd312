#pragma once

#include <chrono>
#include <functional>
#include <string>

// What the session's programs may ask of the launcher through org.freedesktop.ScreenSaver.
class SaverControl
{
public:
    virtual bool saverShows() const = 0;
    // Zero while none shows.
    virtual std::chrono::seconds saverShownFor() const = 0;
    // Zero while the session is not idle.
    virtual std::chrono::seconds sessionIdleFor() const = 0;
    // Starts the saver now unless one shows; false, with the reason, when it could not start.
    virtual bool showSaver(std::string *error) = 0;
    virtual void endSaver() = 0;
    // As input would: ends a showing saver, and idleness counts afresh from now.
    virtual void simulateUserActivity() = 0;
    // False where nothing locks the session.
    virtual bool lockSession() = 0;
    // Runs each time a saver starts (true) or ends (false).
    virtual void onSaverChanged(std::function<void(bool shows)> changed) = 0;

protected:
    ~SaverControl() = default;
};
