#include "desktop_inhibitor.h"

namespace {

// A desktop that does not answer by then counts as holding nothing.
constexpr std::uint64_t AnswerMicroseconds = 2'000'000;

// gnome-session's flag for "the session must not be marked idle".
constexpr std::uint32_t GnomeInhibitIdle = 8;
// The policy agent's ChangeScreenSettings: the screen must not be dimmed or blanked.
constexpr std::uint32_t PlasmaInhibitScreenSettings = 4;

} // namespace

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
        "InhibitionsChanged",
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

std::unique_ptr<DesktopInhibitor> DesktopInhibitor::watch(sd_bus *bus, const Service &service,
                                                          Inhibitor::Listener &listener)
{
    auto inhibitor
            = std::unique_ptr<DesktopInhibitor>(new DesktopInhibitor(bus, service, listener));
    // Any sender: the bus resolves a well-known one, sd-bus's own filter would not.
    if (sd_bus_match_signal(bus, &inhibitor->m_match, nullptr, service.path, service.interface,
                            service.endSignal, &DesktopInhibitor::ended, inhibitor.get())
        < 0)
        return nullptr;
    return inhibitor;
}

DesktopInhibitor::DesktopInhibitor(sd_bus *bus, const Service &service,
                                   Inhibitor::Listener &listener)
    : m_bus(sd_bus_ref(bus))
    , m_service(service)
    , m_listener(listener)
{ }

DesktopInhibitor::~DesktopInhibitor()
{
    sd_bus_slot_unref(m_match);
    sd_bus_unref(m_bus);
}

bool DesktopInhibitor::inhibits()
{
    sd_bus_message *call = nullptr;
    if (sd_bus_message_new_method_call(m_bus, &call, m_service.name, m_service.path,
                                       m_service.interface, m_service.method)
        < 0)
        return false;
    // A desktop that does not run is not to be started for the question.
    sd_bus_message_set_auto_start(call, 0);
    sd_bus_message *reply = nullptr;
    int held = 0;
    m_asked = true;
    m_answer.reset();
    if ((m_service.flag == 0 || sd_bus_message_append(call, "u", m_service.flag) >= 0)
        && sd_bus_call(m_bus, call, AnswerMicroseconds, nullptr, &reply) >= 0
        && sd_bus_message_read(reply, "b", &held) >= 0)
        m_answer = held != 0;
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return m_answer.value_or(false);
}

void DesktopInhibitor::describe(std::vector<InhibitorState> &into) const
{
    // Asked before each start: what it said then.
    const std::string name = m_service.name;
    if (!m_asked)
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

int DesktopInhibitor::ended(sd_bus_message *, void *data, sd_bus_error *)
{
    static_cast<DesktopInhibitor *>(data)->m_listener.inhibitionMayHaveEnded();
    return 0;
}
