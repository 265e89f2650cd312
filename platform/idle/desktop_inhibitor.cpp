/*
 * Asks one desktop service whether something there keeps the screen on, and tells the listener
 * when that may have changed. The Service entry picks the call: ask() prefers the list property
 * where the entry names one, and turns to the method once the property proves unreadable. Signals
 * only prompt the listener and carry no answer themselves; they count when BusNameOwner confirms
 * their sender. The last answer and list are kept, so describe() can report without asking the
 * bus.
 */
#include "desktop_inhibitor.h"

#include <algorithm>
#include <string>

namespace {

// gnome-session's flag for "the session must not be marked idle".
constexpr std::uint32_t GnomeInhibitIdle = 8;
// The policy agent's ChangeScreenSettings: the screen must not be dimmed or blanked.
constexpr std::uint32_t PlasmaInhibitScreenSettings = 4;

} // namespace

// The initialisers follow the order of Service's fields; the last one, listProperty, is left out
// and stays null, which sends ask() to the method.
const DesktopInhibitor::Service DesktopInhibitor::GnomeSession {
        "gnome-session",
        "org.gnome.SessionManager",
        "/org/gnome/SessionManager",
        "org.gnome.SessionManager",
        "IsInhibited",
        GnomeInhibitIdle,
        "InhibitorRemoved",
};

const DesktopInhibitor::Service DesktopInhibitor::PlasmaPolicyAgent {
        "Plasma's policy agent",
        "org.kde.Solid.PowerManagement.PolicyAgent",
        "/org/kde/Solid/PowerManagement/PolicyAgent",
        "org.kde.Solid.PowerManagement.PolicyAgent",
        "HasInhibition",
        PlasmaInhibitScreenSettings,
        // Deprecated in Plasma 6, whose agent lists its inhibits in this property instead.
        "InhibitionsChanged",
        "ActiveInhibitions",
};

// Active while the desktop blanks or locks the screen itself.
const DesktopInhibitor::Service DesktopInhibitor::GnomeShield {
        "GNOME's screen shield",
        "org.gnome.ScreenSaver",
        "/org/gnome/ScreenSaver",
        "org.gnome.ScreenSaver",
        "GetActive",
        0,
        "ActiveChanged",
};

// Plasma's screen locker serves it.
const DesktopInhibitor::Service DesktopInhibitor::FreedesktopShield {
        "the desktop's screen shield",
        "org.freedesktop.ScreenSaver",
        "/ScreenSaver",
        "org.freedesktop.ScreenSaver",
        "GetActive",
        0,
        "ActiveChanged",
};

const DesktopInhibitor::Service *const DesktopInhibitor::All[4]
        = {&GnomeSession, &PlasmaPolicyAgent, &GnomeShield, &FreedesktopShield};

// Any step that fails returns null and destroys the half-built inhibitor, whose destructor copes
// with slots that were never set.
std::unique_ptr<DesktopInhibitor> DesktopInhibitor::watch(sd_bus *bus, const Service &service,
                                                          Inhibitor::Listener &listener)
{
    auto inhibitor
            = std::unique_ptr<DesktopInhibitor>(new DesktopInhibitor(bus, service, listener));
    // The callbacks below hold this address, which stays the same when the unique_ptr is returned.
    DesktopInhibitor *self = inhibitor.get();
    // Any sender on the bus, for the bus resolves no well-known one for sd-bus's own filter:
    // ended() checks it.
    self->m_owner = BusNameOwner::follow(bus, service.name,
                                         [self] { self->m_listener.inhibitionMayHaveEnded(); });
    if (!self->m_owner
        || sd_bus_match_signal_async(bus, &self->m_match, nullptr, service.path, service.interface,
                                     service.endSignal, &DesktopInhibitor::ended, nullptr, self)
                < 0)
        return nullptr;
    // The end signal stays matched as well, because only an answer shows whether this desktop
    // really has the list.
    if (service.listProperty) {
        // The first argument of PropertiesChanged is the interface whose properties changed, so
        // arg0 keeps out the object's other interfaces.
        const std::string rule = std::string("type='signal',path='") + service.path
                + "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                  "arg0='"
                + service.interface + "'";
        if (sd_bus_add_match_async(bus, &self->m_listMatch, rule.c_str(),
                                   &DesktopInhibitor::listChanged, nullptr, self)
            < 0)
            return nullptr;
    }
    return inhibitor;
}

// The service is held by reference and must outlive the inhibitor, as the static entries do.
DesktopInhibitor::DesktopInhibitor(sd_bus *bus, const Service &service,
                                   Inhibitor::Listener &listener)
    : m_bus(sd_bus_ref(bus))
    , m_service(service)
    , m_listener(listener)
    , m_question(service.name, "taken as holding nothing")
{ }

DesktopInhibitor::~DesktopInhibitor()
{
    // The signal handlers use m_owner, so their matches go before it; the reference to the bus is
    // given up last.
    sd_bus_slot_unref(m_match);
    sd_bus_slot_unref(m_listMatch);
    m_question.cancel();
    m_owner.reset();
    sd_bus_unref(m_bus);
}

// The outcome reaches `given` in one of two ways: through `answered`, which records it in m_answer
// first, or directly as false when no answer came, which leaves m_answer empty. That difference is
// how describe() tells a refusal to hold from silence.
void DesktopInhibitor::ask(Answered given)
{
    // Needed here although BusQuestion::ask() cancels too: the branch for a name of our own sends
    // no new question, and an older reply would otherwise still come in.
    m_question.cancel();
    m_asked = true;
    m_answer.reset();
    // What it says is kept for the status too.
    const Answered answered = [this, given](bool holds) {
        m_answer = holds;
        given(holds);
    };
    // Here the callback runs before ask() returns, as it also does when a call cannot be built or
    // sent; callers must be ready for that.
    if (ownedHere()) {
        answered(false);
        return;
    }
    if (m_service.listProperty && !m_hasNoList)
        askList(answered, given);
    else
        askMethod(answered, given);
}

void DesktopInhibitor::askMethod(const Answered &answered, const Answered &unanswered)
{
    sd_bus_message *call = nullptr;
    if (sd_bus_message_new_method_call(m_bus, &call, m_service.name, m_service.path,
                                       m_service.interface, m_service.method)
        < 0) {
        unanswered(false);
        return;
    }
    // A desktop that does not run is not to be started for the question.
    sd_bus_message_set_auto_start(call, 0);
    // With a flag of 0 the call carries no argument, as GetActive takes none.
    const bool asked
            = (m_service.flag == 0 || sd_bus_message_append(call, "u", m_service.flag) >= 0)
            && m_question.ask(m_bus, call, [unanswered, answered](sd_bus_message *reply) {
                   // sd-bus stores a D-Bus boolean as an int; reading it into a bool would write
                   // past the variable.
                   int held = 0;
                   if (reply && sd_bus_message_read(reply, "b", &held) >= 0)
                       answered(held != 0);
                   else
                       unanswered(false);
               });
    sd_bus_message_unref(call);
    // A question that could not be sent never runs its callback, so `unanswered` is called here
    // and still only once.
    if (!asked)
        unanswered(false);
}

// A reply has three outcomes: a readable list is the answer, silence until the bound counts as
// unanswered, and anything else, an error or a value of another type, hands the same pair of
// callbacks on to askMethod().
void DesktopInhibitor::askList(const Answered &answered, const Answered &unanswered)
{
    sd_bus_message *call = nullptr;
    const bool asked = sd_bus_message_new_method_call(m_bus, &call, m_service.name, m_service.path,
                                                      "org.freedesktop.DBus.Properties", "Get")
                    >= 0
            && sd_bus_message_set_auto_start(call, 0) >= 0
            && sd_bus_message_append(call, "ss", m_service.interface, m_service.listProperty) >= 0
            && m_question.ask(m_bus, call, [this, answered, unanswered](sd_bus_message *reply) {
                   if (reply && readList(reply)) {
                       m_readsList = true;
                       answered(std::any_of(m_list.begin(), m_list.end(), keepsScreenOn));
                   } else if (!reply && m_question.ranOut()) {
                       // Silence says nothing about whether the property exists, so m_hasNoList
                       // stays as it is and the next ask() tries the list again.
                       unanswered(false);
                   } else {
                       // An older desktop, without the list: its method and signal from now on.
                       m_hasNoList = true;
                       // With this false, ended() heeds the end signal again. m_hasNoList is never
                       // cleared, so later asks go straight to the method.
                       m_readsList = false;
                       // This second question gets a full bound of its own: an error after 1 s
                       // followed by silence gives the result after about 3 s.
                       askMethod(answered, unanswered);
                   }
               });
    sd_bus_message_unref(call);
    if (!asked)
        unanswered(false);
}

// Expects a variant holding an array of four strings and a number for each inhibit. The old list
// is cleared first, so after a failure m_list may be empty or partly filled, and the caller must
// not use it.
bool DesktopInhibitor::readList(sd_bus_message *reply)
{
    m_list.clear();
    if (sd_bus_message_enter_container(reply, 'v', "a(ssssu)") < 0
        || sd_bus_message_enter_container(reply, 'a', "(ssssu)") < 0)
        return false;
    const char *what, *who, *why, *mode;
    std::uint32_t flags = 0;
    int read;
    while ((read = sd_bus_message_read(reply, "(ssssu)", &what, &who, &why, &mode, &flags)) > 0)
        m_list.push_back({what, who, why, mode, flags});
    // The read gives 0 at the end of the array and a negative number on an error, so a list that
    // breaks off midway does not pass for a complete one.
    return read == 0;
}

void DesktopInhibitor::describe(std::vector<InhibitorState> &into) const
{
    // Asked before each start: what it said then.
    const std::string name = m_service.name;
    // m_readsList outlasts a question that ran out, and m_list may then be from an earlier one;
    // testing m_answer too keeps that old list from being shown as current.
    if (m_readsList && m_answer) {
        // Inhibits that do not keep the screen on are listed as well, marked No.
        for (const PlasmaInhibition &inhibition : m_list)
            into.push_back({m_service.origin, inhibition.who, inhibition.why,
                            keepsScreenOn(inhibition) ? InhibitorState::Holds::Yes
                                                      : InhibitorState::Holds::No});
        // The loop adds nothing for an empty list, so this entry keeps the service visible in the
        // status.
        if (m_list.empty())
            into.push_back({m_service.origin,
                            name + ", which listed none when last asked",
                            {},
                            InhibitorState::Holds::No});
    } else if (!m_asked)
        into.push_back(
                {m_service.origin, name + ", not asked yet", {}, InhibitorState::Holds::Untold});
    else if (!m_answer)
        into.push_back({m_service.origin,
                        name + ", which did not answer when last asked",
                        {},
                        InhibitorState::Holds::No});
    else
        into.push_back({m_service.origin,
                        name + ", as it answered when last asked",
                        {},
                        *m_answer ? InhibitorState::Holds::Yes : InhibitorState::Holds::No});
}

bool DesktopInhibitor::ownedHere() const
{
    // Known only once the bus has answered, by when this connection has its own name.
    const char *unique = nullptr;
    // isKnown() has to be tested first: asked before the bus's hello is through,
    // sd_bus_get_unique_name would wait for it. Until the owner is known, the name counts as not
    // ours.
    return m_owner->isKnown() && !m_owner->owner().empty()
            && sd_bus_get_unique_name(m_bus, &unique) >= 0 && m_owner->owner() == unique;
}

// The signal's arguments are not read, so a shield's ActiveChanged prompts the listener whichever
// way it went; only a new ask() tells the state.
int DesktopInhibitor::ended(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<DesktopInhibitor *>(data);
    // Where the list is followed, its own change signal tells.
    if (!self->m_readsList && self->m_owner->sent(message))
        self->m_listener.inhibitionMayHaveEnded();
    return 0;
}

// Does not look at which property changed, so the listener may be prompted with the list
// unchanged.
int DesktopInhibitor::listChanged(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<DesktopInhibitor *>(data);
    if (self->m_owner->sent(message))
        self->m_listener.inhibitionMayHaveEnded();
    return 0;
}
