#pragma once

#include "bus_name_owner.h"
#include "bus_question.h"
#include "dbus_connection.h"
#include "event_loop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

// The session as systemd-logind tells of it on the system bus: the manager's idle inhibitors
// (BlockInhibited holding "idle", what `systemd-inhibit --what=idle` takes), the system going to
// sleep and coming back (PrepareForSleep), and the session's own Lock and Unlock (what
// `loginctl lock-session` asks for). While the saver shows it tells logind that the session is
// idle (SetIdleHint) and holds a delay inhibitor for sleep, so that the system sleeps only once
// the saver has ended; and it asks logind to lock the session (its Lock).
//
// Every question is asynchronous and bounded; a signal counts only from the owner of
// org.freedesktop.login1, and the session's only from its own object. Everything it hears it
// records and passes on; nothing is decided here.
class LogindSession
{
public:
    class Listener
    {
    public:
        // PrepareForSleep(true): a saver that shows is to end before the system sleeps.
        virtual void systemSleeps() = 0;
        // PrepareForSleep(false): idleness is to be counted afresh.
        virtual void systemResumed() = 0;
        // The session's Lock: a saver that shows is to end, so that the locker is seen.
        virtual void sessionLocked() = 0;
        // What holds the saver off here may have ended: an idle inhibitor or the lock.
        virtual void logindHoldMayHaveEnded() = 0;

    protected:
        ~Listener() = default;
    };

    // Whether the session was locked; false too when logind could not be asked or refused.
    using Locked = std::function<void(bool locked)>;

    // Null when there is no system bus, and then `why` says so in one line. A system bus where
    // logind does not run, or knows no session of ours, is said later, once, on standard error.
    static std::unique_ptr<LogindSession> open(EventLoop &loop, Listener &listener,
                                               std::string *why);
    ~LogindSession();

    // While an idle inhibitor is held or the session is locked, until Unlock.
    bool holdsOff() const { return m_idleBlocked || m_locked; }
    // What holdsOff() is made of, for the launcher's account of who holds the saver off.
    bool idleBlocked() const { return m_idleBlocked; }
    bool locked() const { return m_locked; }
    // Who holds the idle inhibitors and why, as logind lists them; empty until it has.
    struct IdleInhibitor
    {
        std::string who;
        std::string why;
    };
    const std::vector<IdleInhibitor> &idleInhibitors() const { return m_idleInhibitors; }

    // The session's idle hint, sent now or as soon as the session is known, and the delay
    // inhibitor for sleep, taken while the saver shows and let go as soon as it has ended.
    void saverShows(bool shows);
    // Asks logind to lock the session; `locked` runs once, from the loop.
    void lock(Locked locked);

private:
    LogindSession(EventLoop &loop, Listener &listener, std::unique_ptr<DbusConnection> bus);
    sd_bus *bus() const { return m_bus->bus(); }
    bool watch();
    void ownerChanged();
    void askSession();
    void askBlockInhibited();
    void takeBlockInhibited(const char *what);
    void askIdleInhibitors();
    void watchSession();
    void sendIdleHint();
    void delaySleep();
    void letSleep();
    sd_bus_message *newCall(const char *path, const char *interface, const char *method);

    static int propertiesChanged(sd_bus_message *message, void *data, sd_bus_error *error);
    static int prepareForSleep(sd_bus_message *message, void *data, sd_bus_error *error);
    static int sessionSignal(sd_bus_message *message, void *data, sd_bus_error *error);

    Listener &m_listener;
    std::unique_ptr<DbusConnection> m_bus;
    std::unique_ptr<BusNameOwner> m_owner;
    sd_bus_slot *m_managerMatches[2] = {};
    sd_bus_slot *m_sessionMatch = nullptr;
    BusQuestion m_sessionQuestion;
    BusQuestion m_blockQuestion;
    BusQuestion m_idleHintQuestion;
    BusQuestion m_lockQuestion;
    BusQuestion m_listQuestion;
    BusQuestion m_delayQuestion;
    // The session's object, once logind has named it.
    std::string m_sessionPath;
    std::vector<IdleInhibitor> m_idleInhibitors;
    bool m_idleBlocked = false;
    bool m_locked = false;
    // What the session's idle hint is to be, and what logind was told last.
    bool m_idleHint = false;
    std::optional<bool> m_idleHintSent;
    // The delay inhibitor's descriptor, while held.
    int m_sleepDelay = -1;
    bool m_saidAbsent = false;
    bool m_saidHintRefused = false;
};
