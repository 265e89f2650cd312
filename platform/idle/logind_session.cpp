/*
 * Follows logind over the system bus and passes sleep, locking and the end of a hold on to the
 * listener. open() adds the matches for the manager's signals and follows the owner of logind's
 * name; a change of owner leads to askSession() and from there to askBlockInhibited(), or straight
 * to the latter once m_sessionPath is known. Signals then keep m_idleBlocked and m_locked current,
 * and holdsOff() joins the two. The other way, saverShows() sends the idle hint and takes or drops
 * the sleep delay, both of which need the session's path first.
 */
#include "logind_session.h"

#include "idle_messages.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <string_view>

namespace {

constexpr const char *LogindName = "org.freedesktop.login1";
constexpr const char *ManagerPath = "/org/freedesktop/login1";
constexpr const char *ManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char *SessionInterface = "org.freedesktop.login1.Session";
constexpr const char *PropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char *BlockInhibitedProperty = "BlockInhibited";

// What is lost where logind cannot be heard, for the one line that says so.
constexpr const char *WithoutLogind = "idle inhibitors (systemd-inhibit --what=idle), sleep and "
                                      "the session's lock cannot be heard, nor the session locked "
                                      "through logind";

// logind lists what its inhibitors block with colons between: "sleep:idle".
bool blocksIdle(std::string_view what)
{
    // For "sleep:idle" the first pass compares "sleep" and leaves "idle", which the second
    // matches. Whole entries are compared, so a longer word that merely contains "idle" does not
    // count. Without a further colon the rest is compared and then emptied, which ends the loop.
    while (!what.empty()) {
        const std::size_t colon = what.find(':');
        if (what.substr(0, colon) == "idle")
            return true;
        what = colon == std::string_view::npos ? std::string_view() : what.substr(colon + 1);
    }
    return false;
}

} // namespace

std::unique_ptr<LogindSession> LogindSession::open(EventLoop &loop, Listener &listener,
                                                   std::string *why)
{
    std::unique_ptr<DbusConnection> bus = DbusConnection::openSystem(loop);
    if (!bus) {
        *why = std::string("no system bus: ") + WithoutLogind;
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it. Where watch() fails, the
    // destructor releases whatever it had set up by then.
    auto session
            = std::unique_ptr<LogindSession>(new LogindSession(loop, listener, std::move(bus)));
    if (!session->watch()) {
        *why = std::string("the system bus takes no match for logind's signals: ") + WithoutLogind;
        return nullptr;
    }
    return session;
}

LogindSession::LogindSession(EventLoop &, Listener &listener, std::unique_ptr<DbusConnection> bus)
    : m_listener(listener)
    , m_bus(std::move(bus))
    , m_sessionQuestion("logind",
                        "its idle inhibitors are taken as holding nothing, and the "
                        "session's lock cannot be heard")
    , m_blockQuestion("logind", "its idle inhibitors are taken as holding nothing")
    , m_idleHintQuestion("logind", "the session's idle hint is not set")
    , m_lockQuestion("logind", "the session is taken as not locked")
    , m_listQuestion("logind", "who holds its idle inhibitors is not told")
    , m_delayQuestion("logind", "the system may sleep before the saver has ended")
{
    // The system bus going away is no reason to end: only what logind told is lost.
    m_bus->onLost([this] {
        m_owner.reset();
        // Read before both flags are cleared: the listener is told of an end only if something
        // held the saver off until now.
        const bool held = holdsOff();
        m_idleBlocked = m_locked = false;
        printIdleLine(std::string("the system bus went away: ") + WithoutLogind);
        if (held)
            m_listener.logindHoldMayHaveEnded();
    });
}

LogindSession::~LogindSession()
{
    // The answers and signal handlers work on this object, so they are all taken back while the
    // bus is still there.
    m_sessionQuestion.cancel();
    m_blockQuestion.cancel();
    m_idleHintQuestion.cancel();
    m_lockQuestion.cancel();
    m_listQuestion.cancel();
    letSleep();
    // After a watch() that failed early some slots are still null, which sd_bus_slot_unref()
    // accepts.
    for (sd_bus_slot *slot : m_managerMatches)
        sd_bus_slot_unref(slot);
    sd_bus_slot_unref(m_sessionMatch);
    m_owner.reset();
}

bool LogindSession::watch()
{
    // No sender in the rules: the bus resolves a well-known one, sd-bus's own filter would not;
    // each signal is checked against the owner instead.
    const std::string properties = std::string("type='signal',path='") + ManagerPath
            + "',interface='" + PropertiesInterface + "',member='PropertiesChanged',arg0='"
            + ManagerInterface + "'";
    const std::string sleep = std::string("type='signal',path='") + ManagerPath + "',interface='"
            + ManagerInterface + "',member='PrepareForSleep'";
    if (sd_bus_add_match_async(bus(), &m_managerMatches[0], properties.c_str(),
                               &LogindSession::propertiesChanged, nullptr, this)
                < 0
        || sd_bus_add_match_async(bus(), &m_managerMatches[1], sleep.c_str(),
                                  &LogindSession::prepareForSleep, nullptr, this)
                < 0)
        return false;
    m_owner = BusNameOwner::follow(bus(), LogindName, [this] { ownerChanged(); });
    return m_owner != nullptr;
}

void LogindSession::ownerChanged()
{
    // A logind that restarts knows its inhibitors and sessions again: what the last one said
    // is asked afresh.
    m_sessionQuestion.cancel();
    m_blockQuestion.cancel();
    if (m_owner->owner().empty()) {
        if (!m_saidAbsent) {
            m_saidAbsent = true;
            printIdleLine(std::string("logind does not run on the system bus: ") + WithoutLogind);
        }
        // Only the idle block ends with logind's absence. m_locked stays, so a locked session goes
        // on holding the saver off and the listener hears nothing until Unlock.
        const bool held = holdsOff();
        m_idleBlocked = false;
        if (held && !holdsOff())
            m_listener.logindHoldMayHaveEnded();
        return;
    }
    // One question after the other: where logind hangs, one line says so.
    if (m_sessionPath.empty())
        askSession();
    else
        askBlockInhibited();
}

// The message belongs to the caller, who must unref it. It is null when it could not be made;
// callers check that before they append, and unref in either case, since sd_bus_message_unref()
// accepts null.
sd_bus_message *LogindSession::newCall(const char *path, const char *interface, const char *method)
{
    sd_bus_message *call = nullptr;
    if (sd_bus_message_new_method_call(bus(), &call, LogindName, path, interface, method) < 0)
        return nullptr;
    // Never started for the question: a system without logind has none to start.
    sd_bus_message_set_auto_start(call, 0);
    return call;
}

void LogindSession::askSession()
{
    sd_bus_message *call = newCall(ManagerPath, ManagerInterface, "GetSession");
    // "auto": the caller's own session, or where it has none (a user service) the user's
    // graphical one.
    if (call && sd_bus_message_append(call, "s", "auto") >= 0)
        m_sessionQuestion.ask(bus(), call, [this](sd_bus_message *reply) {
            const char *path = nullptr;
            if (reply && sd_bus_message_read(reply, "o", &path) >= 0) {
                // The path lies in the reply and is copied to outlast it. With it known, what had
                // to wait is made up for: the match for the session's signals, the idle hint, and
                // the sleep delay if the saver shows by now.
                m_sessionPath = path;
                watchSession();
                sendIdleHint();
                if (m_idleHint)
                    delaySleep();
            } else if (m_sessionQuestion.ranOut()) {
                // Said once already; a logind that hangs is asked nothing more, but its signals
                // still count.
                return;
            } else if (!m_saidAbsent) {
                m_saidAbsent = true;
                printIdleLine("logind knows no session of this launcher: the session's lock "
                              "cannot be heard, nor the session locked through logind");
            }
            // Asked without a session too, since the idle inhibitors are the manager's and not the
            // session's.
            askBlockInhibited();
        });
    sd_bus_message_unref(call);
}

void LogindSession::askBlockInhibited()
{
    sd_bus_message *call = newCall(ManagerPath, PropertiesInterface, "Get");
    if (call && sd_bus_message_append(call, "ss", ManagerInterface, BlockInhibitedProperty) >= 0)
        m_blockQuestion.ask(bus(), call, [this](sd_bus_message *reply) {
            const char *what = nullptr;
            if (reply && sd_bus_message_read(reply, "v", "s", &what) >= 0)
                takeBlockInhibited(what);
        });
    sd_bus_message_unref(call);
}

void LogindSession::takeBlockInhibited(const char *what)
{
    // The listener is told only when the block goes away and no lock remains: a change from
    // "sleep:idle" to "sleep" is told, one from "sleep" to nothing is not.
    const bool was = m_idleBlocked;
    m_idleBlocked = blocksIdle(what);
    // Who holds them, for the launcher's account; asked again at each change.
    m_idleInhibitors.clear();
    // Without the cancel, a list still on its way could fill m_idleInhibitors again after the
    // block has ended.
    if (m_idleBlocked)
        askIdleInhibitors();
    else
        m_listQuestion.cancel();
    if (was && !m_idleBlocked && !holdsOff())
        m_listener.logindHoldMayHaveEnded();
}

void LogindSession::askIdleInhibitors()
{
    sd_bus_message *call = newCall(ManagerPath, ManagerInterface, "ListInhibitors");
    if (call)
        m_listQuestion.ask(bus(), call, [this](sd_bus_message *reply) {
            if (!reply || sd_bus_message_enter_container(reply, 'a', "(ssssuu)") < 0)
                return;
            const char *what, *who, *why, *mode;
            std::uint32_t uid, pid;
            while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid)
                   > 0) {
                // The list holds delay inhibitors and those for other things as well; neither
                // keeps the saver away. The user and process numbers are read only because the
                // format has them.
                if (blocksIdle(what) && std::strcmp(mode, "block") == 0)
                    m_idleInhibitors.push_back({who, why});
            }
        });
    sd_bus_message_unref(call);
}

void LogindSession::watchSession()
{
    // The rule names no member, so Lock and Unlock both arrive through this one match, and
    // sessionSignal() tells them apart.
    const std::string rule
            = "type='signal',path='" + m_sessionPath + "',interface='" + SessionInterface + "'";
    sd_bus_slot_unref(m_sessionMatch);
    m_sessionMatch = nullptr;
    if (sd_bus_add_match_async(bus(), &m_sessionMatch, rule.c_str(), &LogindSession::sessionSignal,
                               nullptr, this)
        < 0)
        printIdleLine("the system bus takes no match for the session's signals: its lock cannot "
                      "be heard");
}

void LogindSession::saverShows(bool shows)
{
    // Stored before it is sent: while the session is unknown sendIdleHint() returns at once, and
    // the answer in askSession() sends the stored value later.
    m_idleHint = shows;
    sendIdleHint();
    if (shows)
        delaySleep();
    else
        letSleep();
}

// Takes at most one delay, however often the saver is said to show: nothing is asked while one is
// held or a question is out. logind answers with a descriptor, and the inhibitor lasts until its
// last copy is closed.
void LogindSession::delaySleep()
{
    // Only of a logind that has named the session: one that has not answered may hang.
    if (m_sleepDelay >= 0 || m_delayQuestion.isPending() || m_sessionPath.empty())
        return;
    sd_bus_message *call = newCall(ManagerPath, ManagerInterface, "Inhibit");
    if (call
        && sd_bus_message_append(call, "ssss", "sleep", "velmora-idle",
                                 "ends the saver before the system sleeps", "delay")
                >= 0)
        m_delayQuestion.ask(bus(), call, [this](sd_bus_message *reply) {
            // The copy outlives the reply. It is closed on exec, so that a program started
            // meanwhile does not keep the delay alive, and numbered from 3 up, clear of the
            // standard streams.
            int descriptor = -1;
            // The reply owns the one it carries.
            if (reply && sd_bus_message_read(reply, "h", &descriptor) >= 0)
                m_sleepDelay = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
            // A saver that ended while the question was out needs no delay.
            if (!m_idleHint)
                letSleep();
        });
    sd_bus_message_unref(call);
}

// Closing the descriptor is what ends the delay at logind. A question still out is cancelled too,
// or its answer would bring a delay nobody wants any more.
void LogindSession::letSleep()
{
    m_delayQuestion.cancel();
    if (m_sleepDelay >= 0)
        ::close(m_sleepDelay);
    m_sleepDelay = -1;
}

void LogindSession::sendIdleHint()
{
    // m_idleHintSent is empty at first and so equals neither true nor false: the first hint goes
    // out even when it is false, later ones only on a change.
    if (m_sessionPath.empty() || m_idleHintSent == m_idleHint)
        return;
    sd_bus_message *call = newCall(m_sessionPath.c_str(), SessionInterface, "SetIdleHint");
    const bool idle = m_idleHint;
    // Counted as sent once the question is out, whatever the answer. If it could not be asked, the
    // old value stays and the next call tries again.
    if (call && sd_bus_message_append(call, "b", int(idle)) >= 0
        && m_idleHintQuestion.ask(bus(), call, [this](sd_bus_message *reply) {
               if (!reply && !m_saidHintRefused) {
                   m_saidHintRefused = true;
                   printIdleLine("logind does not take the session's idle hint");
               }
           }))
        m_idleHintSent = idle;
    sd_bus_message_unref(call);
}

// Without a session, or when the question cannot be sent, `locked` gets false before this returns;
// otherwise the reply decides.
void LogindSession::lock(Locked locked)
{
    if (m_sessionPath.empty()) {
        printIdleLine("cannot lock the session: logind has not named it");
        locked(false);
        return;
    }
    sd_bus_message *call = newCall(m_sessionPath.c_str(), SessionInterface, "Lock");
    const bool asked = call && m_lockQuestion.ask(bus(), call, [locked](sd_bus_message *reply) {
        if (!reply)
            printIdleLine("logind did not lock the session");
        // m_locked is left alone here; it follows logind's Lock signal, in sessionSignal().
        locked(reply != nullptr);
    });
    sd_bus_message_unref(call);
    if (!asked) {
        printIdleLine("cannot ask logind to lock the session");
        locked(false);
    }
}

int LogindSession::propertiesChanged(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<LogindSession *>(data);
    if (!self->m_owner || !self->m_owner->sent(message))
        return 0;
    const char *interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0
        || std::strcmp(interface, ManagerInterface) != 0
        || sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return 0;
    // An entry has to be read to its end before its container can be left, so the values of other
    // properties are skipped rather than ignored.
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char *name = nullptr;
        const char *what = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0)
            return 0;
        if (std::strcmp(name, BlockInhibitedProperty) == 0
            && sd_bus_message_read(message, "v", "s", &what) >= 0)
            self->takeBlockInhibited(what);
        else if (sd_bus_message_skip(message, "v") < 0)
            return 0;
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    // Changed without its value: asked for it.
    const char *invalidated = nullptr;
    if (sd_bus_message_enter_container(message, 'a', "s") >= 0) {
        while (sd_bus_message_read(message, "s", &invalidated) > 0) {
            if (std::strcmp(invalidated, BlockInhibitedProperty) == 0)
                self->askBlockInhibited();
        }
    }
    return 0;
}

int LogindSession::prepareForSleep(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<LogindSession *>(data);
    // An int and not a bool, because sd-bus writes a whole int for a "b".
    int sleeps = 0;
    if (!self->m_owner || !self->m_owner->sent(message)
        || sd_bus_message_read(message, "b", &sleeps) < 0)
        return 0;
    // The sleep delay is not let go here but in saverShows(false), once the saver has ended.
    if (sleeps)
        self->m_listener.systemSleeps();
    else
        self->m_listener.systemResumed();
    return 0;
}

int LogindSession::sessionSignal(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<LogindSession *>(data);
    if (!self->m_owner || !self->m_owner->sent(message))
        return 0;
    // Lock is passed on even when the session counts as locked already. Unlock matters only after
    // a Lock, and the listener is told only if no idle inhibitor still holds the saver off.
    if (sd_bus_message_is_signal(message, SessionInterface, "Lock")) {
        self->m_locked = true;
        self->m_listener.sessionLocked();
    } else if (sd_bus_message_is_signal(message, SessionInterface, "Unlock") && self->m_locked) {
        self->m_locked = false;
        if (!self->holdsOff())
            self->m_listener.logindHoldMayHaveEnded();
    }
    return 0;
}
