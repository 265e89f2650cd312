#include "inhibit_forwarding.h"

#include "desktop_inhibitor.h"
#include "idle_messages.h"

#include <string_view>

namespace {

// The bus answers at once; a bus that does not is gone, and says so otherwise.
constexpr std::uint64_t AnswerMicroseconds = 2'000'000;

} // namespace

std::unique_ptr<InhibitForwardingCheck> InhibitForwardingCheck::ask(sd_bus *bus)
{
    auto check = std::unique_ptr<InhibitForwardingCheck>(new InhibitForwardingCheck);
    sd_bus_message *call = nullptr;
    const bool sent = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus",
                                                     "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "ListNames")
                    >= 0
            && sd_bus_call_async(bus, &check->m_question, call, &InhibitForwardingCheck::answered,
                                 check.get(), AnswerMicroseconds)
                    >= 0;
    sd_bus_message_unref(call);
    return sent ? std::move(check) : nullptr;
}

InhibitForwardingCheck::~InhibitForwardingCheck()
{
    sd_bus_slot_unref(m_question);
}

int InhibitForwardingCheck::answered(sd_bus_message *message, void *, sd_bus_error *)
{
    if (sd_bus_message_is_method_error(message, nullptr)
        || sd_bus_message_enter_container(message, 'a', "s") < 0)
        return 0;
    const char *name = nullptr;
    while (sd_bus_message_read(message, "s", &name) > 0) {
        if (name == std::string_view(DesktopInhibitor::GnomeSession.name)
            || name == std::string_view(DesktopInhibitor::PlasmaPolicyAgent.name))
            return 0;
    }
    printIdleLine("another program serves org.freedesktop.ScreenSaver and neither gnome-session "
                  "nor Plasma's policy agent runs, to which it would hand them on: programs that "
                  "ask through D-Bus not to be disturbed cannot be heard");
    return 0;
}
