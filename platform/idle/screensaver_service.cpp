#include "screensaver_service.h"

#include "bus_name_owner.h"

#include <cerrno>
#include <cstdint>

namespace {

constexpr const char *ServiceName = "org.freedesktop.ScreenSaver";
// Programs call either: the freedesktop path, or the one KDE's first implementation used.
constexpr const char *ObjectPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

std::uint32_t wholeSeconds(std::chrono::seconds time)
{
    return static_cast<std::uint32_t>(time.count());
}

} // namespace

std::unique_ptr<ScreenSaverService>
ScreenSaverService::serve(sd_bus *bus, Inhibitor::Listener &listener, SaverControl &control)
{
    auto service
            = std::unique_ptr<ScreenSaverService>(new ScreenSaverService(bus, listener, control));
    return service->publish() ? std::move(service) : nullptr;
}

ScreenSaverService::ScreenSaverService(sd_bus *bus, Inhibitor::Listener &listener,
                                       SaverControl &control)
    : m_bus(sd_bus_ref(bus))
    , m_listener(listener)
    , m_control(control)
{ }

ScreenSaverService::~ScreenSaverService()
{
    m_control.onSaverChanged(nullptr);
    sd_bus_slot_unref(m_nameRequest);
    // Not waited for: the bus takes the name back when the connection closes anyway.
    if (m_ownsName)
        sd_bus_release_name_async(m_bus, nullptr, ServiceName, nullptr, nullptr);
    m_callers.clear();
    for (sd_bus_slot *slot : m_slots)
        sd_bus_slot_unref(slot);
    sd_bus_unref(m_bus);
}

void ScreenSaverService::describe(std::vector<InhibitorState> &into) const
{
    for (const auto &[cookie, inhibit] : m_table.inhibits())
        into.push_back({"D-Bus caller", inhibit.application + " (" + inhibit.caller + ")",
                        inhibit.reason, InhibitorState::Holds::Yes});
}

bool ScreenSaverService::publish()
{
    static const sd_bus_vtable methods[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ss", "u", &ScreenSaverService::inhibit,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("UnInhibit", "u", "", &ScreenSaverService::unInhibit,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetActive", "", "b", &ScreenSaverService::getActive,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("SetActive", "b", "b", &ScreenSaverService::setActive,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetActiveTime", "", "u", &ScreenSaverService::getActiveTime,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetSessionIdleTime", "", "u", &ScreenSaverService::getSessionIdleTime,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("SimulateUserActivity", "", "", &ScreenSaverService::simulateUserActivity,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Lock", "", "", &ScreenSaverService::lock, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("ActiveChanged", "b", 0),
            SD_BUS_VTABLE_END,
    };
    // The objects come before the name, so that no call finds the name without them.
    for (int i = 0; i < 2; ++i) {
        if (sd_bus_add_object_vtable(m_bus, &m_slots[i], ObjectPaths[i], ServiceName, methods, this)
            < 0)
            return false;
    }
    // Not queued for it: a desktop that owns it serves it, and a later owner is not ours to wait
    // for.
    m_control.onSaverChanged([this](bool shows) { announce(shows); });
    return sd_bus_request_name_async(m_bus, &m_nameRequest, ServiceName, 0,
                                     &ScreenSaverService::nameAnswered, this)
            >= 0;
}

int ScreenSaverService::nameAnswered(sd_bus_message *reply, void *data, sd_bus_error *)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    self->m_nameRequest = sd_bus_slot_unref(self->m_nameRequest);
    // The bus's own answer: 1, the primary owner now.
    std::uint32_t result = 0;
    self->m_ownsName = !sd_bus_message_is_method_error(reply, nullptr)
            && sd_bus_message_read(reply, "u", &result) >= 0 && result == 1;
    return 0;
}

void ScreenSaverService::announce(bool shows)
{
    // Where the desktop serves the name, the signal is its own to send.
    if (!m_ownsName)
        return;
    // Not on KDE's path: KWin takes ActiveChanged there for its screen locker's, and shows only
    // a locker's windows while it believes the screen locked, so the saver would not show.
    sd_bus_emit_signal(m_bus, ObjectPaths[0], ServiceName, "ActiveChanged", "b", int(shows));
}

bool ScreenSaverService::watchCaller(const std::string &caller)
{
    auto watch = std::make_unique<CallerWatch>();
    watch->service = this;
    watch->caller = caller;
    // Only this caller's leaving wakes the launcher, not every program that comes and goes.
    const std::string match = nameOwnerChangedRule(caller);
    // It may have left before the match was in place: the bus answers the question below after
    // taking the match, so one of the two hears it go.
    if (sd_bus_add_match_async(m_bus, &watch->leaves, match.c_str(),
                               &ScreenSaverService::callerLeft, &ScreenSaverService::matchAnswered,
                               watch.get())
        < 0)
        return false;
    CallerWatch *watched = watch.get();
    const bool asked
            = askNameOwner(m_bus, watch->presence, caller, [watched](sd_bus_message *reply) {
                  if (!reply)
                      watched->service->callerGone(watched->caller);
              });
    if (!asked)
        return false;
    m_callers.emplace(caller, std::move(watch));
    return true;
}

void ScreenSaverService::callerGone(const std::string &caller)
{
    // The watch holds the name: a copy outlives it.
    const std::string name = caller;
    m_callers.erase(name);
    if (m_table.dropCaller(name) && m_table.empty())
        m_listener.inhibitionMayHaveEnded();
}

int ScreenSaverService::inhibit(sd_bus_message *message, void *data, sd_bus_error *error)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    const char *application = nullptr;
    const char *reason = nullptr;
    const int read = sd_bus_message_read(message, "ss", &application, &reason);
    if (read < 0)
        return read;
    const char *sender = sd_bus_message_get_sender(message);
    if (!sender)
        return -EINVAL;
    const std::string caller = sender;
    if (!self->m_callers.contains(caller) && !self->watchCaller(caller))
        return sd_bus_error_set(error, SD_BUS_ERROR_FAILED,
                                "the launcher cannot follow this caller on the bus");
    const std::optional<std::uint32_t> cookie = self->m_table.hold(caller, application, reason);
    if (!cookie)
        return sd_bus_error_setf(error, SD_BUS_ERROR_LIMITS_EXCEEDED,
                                 "this caller holds %zu inhibits already, the most one may",
                                 InhibitTable::MostPerCaller);
    return sd_bus_reply_method_return(message, "u", *cookie);
}

int ScreenSaverService::unInhibit(sd_bus_message *message, void *data, sd_bus_error *error)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    std::uint32_t cookie = 0;
    const int read = sd_bus_message_read(message, "u", &cookie);
    if (read < 0)
        return read;
    const char *sender = sd_bus_message_get_sender(message);
    if (!sender)
        return -EINVAL;
    const std::string caller = sender;
    switch (self->m_table.release(cookie, caller)) {
    case InhibitTable::Release::Unknown:
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no inhibit has this cookie");
    case InhibitTable::Release::NotTheCallers:
        return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED,
                                "the inhibit with this cookie is another caller's");
    case InhibitTable::Release::Released:
        break;
    }
    if (!self->m_table.holds(caller))
        self->m_callers.erase(caller);
    const int replied = sd_bus_reply_method_return(message, "");
    if (self->m_table.empty())
        self->m_listener.inhibitionMayHaveEnded();
    return replied;
}

int ScreenSaverService::getActive(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    return sd_bus_reply_method_return(message, "b", int(self->m_control.saverShows()));
}

int ScreenSaverService::setActive(sd_bus_message *message, void *data, sd_bus_error *error)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    int active = 0;
    const int read = sd_bus_message_read(message, "b", &active);
    if (read < 0)
        return read;
    if (!active) {
        self->m_control.endSaver();
    } else if (std::string failure; !self->m_control.showSaver(&failure)) {
        return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, failure.c_str());
    }
    return sd_bus_reply_method_return(message, "b", 1);
}

int ScreenSaverService::getActiveTime(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    return sd_bus_reply_method_return(message, "u", wholeSeconds(self->m_control.saverShownFor()));
}

int ScreenSaverService::getSessionIdleTime(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    return sd_bus_reply_method_return(message, "u", wholeSeconds(self->m_control.sessionIdleFor()));
}

int ScreenSaverService::simulateUserActivity(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    self->m_control.simulateUserActivity();
    return sd_bus_reply_method_return(message, "");
}

int ScreenSaverService::lock(sd_bus_message *message, void *data, sd_bus_error *error)
{
    auto *self = static_cast<ScreenSaverService *>(data);
    if (!self->m_control.lockSession())
        return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED,
                                "nothing locks this session for the launcher");
    return sd_bus_reply_method_return(message, "");
}

int ScreenSaverService::callerLeft(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *watch = static_cast<CallerWatch *>(data);
    const char *name = nullptr;
    const char *oldOwner = nullptr;
    const char *newOwner = nullptr;
    // A unique name never gets another owner: losing the one it has is leaving.
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) >= 0
        && newOwner[0] == '\0')
        watch->service->callerGone(watch->caller);
    return 0;
}

int ScreenSaverService::matchAnswered(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *watch = static_cast<CallerWatch *>(data);
    // The bus would not take the match (too many callers): nothing would tell of its leaving,
    // and its inhibits end now rather than stay for good.
    if (sd_bus_message_is_method_error(message, nullptr))
        watch->service->callerGone(watch->caller);
    return 0;
}
