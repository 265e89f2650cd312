/*
 * Turns mutter's WatchFired signals into userIdle and userActive calls on a listener. Opening
 * subscribes to the signal, follows the name's owner and asks for an idle watch; each firing of
 * that watch leads to a user-active one, whose firing ends the spell. Watch ids mean something
 * only to the owner that gave them, so a new owner gets fresh watches, while a vanished one starts
 * the grace timer. An id of 0 stands for no watch throughout.
 */
#include "mutter_idle_source.h"

#include <utility>

namespace {

constexpr const char *Service = "org.gnome.Mutter.IdleMonitor";
constexpr const char *Path = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char *Interface = "org.gnome.Mutter.IdleMonitor";

} // namespace

std::unique_ptr<MutterIdleSource> MutterIdleSource::open(EventLoop &loop, sd_bus *bus,
                                                         std::chrono::seconds timeout,
                                                         Listener &listener,
                                                         std::function<void(bool)> answered)
{
    auto source
            = std::unique_ptr<MutterIdleSource>(new MutterIdleSource(loop, bus, timeout, listener));
    // The callbacks keep this raw pointer: the object stays at its heap address when the
    // unique_ptr is moved to the caller.
    MutterIdleSource *self = source.get();
    self->m_answered = std::move(answered);
    // The signal's match first, so that a watch that fires at once is heard; then the owner,
    // whose answer comes before the watch's.
    if (sd_bus_match_signal_async(bus, &self->m_fired, nullptr, Path, Interface, "WatchFired",
                                  &MutterIdleSource::watchFired, nullptr, self)
        < 0)
        return nullptr;
    self->m_owner = BusNameOwner::follow(bus, Service, [self] { self->ownerChanged(); });
    if (!self->m_owner || !self->addIdleWatch())
        return nullptr;
    return source;
}

MutterIdleSource::MutterIdleSource(EventLoop &loop, sd_bus *bus, std::chrono::seconds timeout,
                                   Listener &listener)
    : m_loop(loop)
    , m_bus(sd_bus_ref(bus))
    , m_timeout(timeout)
    , m_listener(listener)
    , m_idleQuestion("GNOME Shell's IdleMonitor", "another idle source is asked")
    , m_activeQuestion("GNOME Shell's IdleMonitor", "the input that ends the spell may go unheard")
{ }

MutterIdleSource::~MutterIdleSource()
{
    m_loop.cancelTimer(m_returnTimer);
    // With no owner left the id is 0 already, so nothing is sent to a monitor that is gone.
    if (m_idleWatch && !m_lost) {
        // Not waited for.
        if (sd_bus_message *call = newCall("RemoveWatch")) {
            if (sd_bus_message_append(call, "u", m_idleWatch) >= 0)
                sd_bus_send(m_bus, call, nullptr);
            sd_bus_message_unref(call);
        }
    }
    m_idleQuestion.cancel();
    m_activeQuestion.cancel();
    m_owner.reset();
    sd_bus_slot_unref(m_fired);
    sd_bus_unref(m_bus);
}

sd_bus_message *MutterIdleSource::newCall(const char *method)
{
    sd_bus_message *call = nullptr;
    if (sd_bus_message_new_method_call(m_bus, &call, Service, Path, Interface, method) < 0)
        return nullptr;
    // A call must not make the bus start the service: without an owner it fails, and the caller
    // hears that.
    sd_bus_message_set_auto_start(call, 0);
    return call;
}

bool MutterIdleSource::addIdleWatch()
{
    sd_bus_message *call = newCall("AddIdleWatch");
    // The monitor counts in milliseconds, as a 64-bit "t": a timeout of 300 seconds goes out as
    // 300000.
    const auto milliseconds = std::uint64_t(std::chrono::milliseconds(m_timeout).count());
    const bool asked = call && sd_bus_message_append(call, "t", milliseconds) >= 0
            && m_idleQuestion.ask(m_bus, call, [this](sd_bus_message *reply) {
                   std::uint32_t id = 0;
                   const bool added = reply && sd_bus_message_read(reply, "u", &id) >= 0;
                   if (added) {
                       m_idleWatch = id;
                       // Kept beside the id, so that watchFired can tell this owner's signals from
                       // those of a later one.
                       m_watchedOwner = m_owner->owner();
                   }
                   // Emptied before it is called, so it runs once; from then on ownerChanged acts,
                   // and watches added again later report to nobody here.
                   if (const std::function<void(bool)> answered = std::exchange(m_answered, {}))
                       answered(added);
               });
    sd_bus_message_unref(call);
    return asked;
}

void MutterIdleSource::addActiveWatch()
{
    sd_bus_message *call = newCall("AddUserActiveWatch");
    if (call)
        m_activeQuestion.ask(m_bus, call, [this](sd_bus_message *reply) {
            std::uint32_t id = 0;
            if (reply && sd_bus_message_read(reply, "u", &id) >= 0)
                m_activeWatch = id;
        });
    sd_bus_message_unref(call);
}

void MutterIdleSource::ownerChanged()
{
    // Before the first watch was added, the watch's own answer tells.
    if (m_answered || m_lost)
        return;
    const std::string &owner = m_owner->owner();
    if (owner == m_watchedOwner)
        return;
    // The watches were the old owner's.
    m_idleWatch = 0;
    m_activeWatch = 0;
    m_watchedOwner.clear();
    // An answer still due would bring an id of the old owner; cancelling also lets a new question
    // be asked.
    m_activeQuestion.cancel();
    if (owner.empty()) {
        if (!m_returnTimer)
            m_returnTimer = m_loop.startTimer(ReturnGrace, [this] {
                m_returnTimer = 0;
                // From here ownerChanged ignores a monitor that returns, and the destructor sends
                // no RemoveWatch.
                m_lost = true;
                m_listener.sourceLost("GNOME Shell went away");
            });
        return;
    }
    // The monitor is back within the grace, or passed straight to another owner, where the timer
    // is 0 already.
    m_loop.cancelTimer(std::exchange(m_returnTimer, 0));
    addIdleWatch();
    // A saver that shows must still hear the input that ends it.
    if (m_idle)
        addActiveWatch();
}

int MutterIdleSource::watchFired(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<MutterIdleSource *>(data);
    std::uint32_t id = 0;
    // An id of 0 is refused because it would equal an m_idleWatch or m_activeWatch that is unset.
    if (!self->m_owner->sent(message) || self->m_owner->owner() != self->m_watchedOwner
        || sd_bus_message_read(message, "u", &id) < 0 || id == 0)
        return 0;
    if (id == self->m_idleWatch) {
        // Before the saver starts, so that the input that ends it is heard.
        if (!self->m_activeWatch && !self->m_activeQuestion.isPending())
            self->addActiveWatch();
        self->m_idle = true;
        self->m_listener.userIdle();
    } else if (id == self->m_activeWatch) {
        // A user-active watch fires once and is gone.
        self->m_activeWatch = 0;
        self->m_idle = false;
        self->m_listener.userActive();
    }
    return 0;
}
