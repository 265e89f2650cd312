/*
 * Asks the bus for its list of names and prints one warning if D-Bus inhibits would be lost. ask()
 * sends the question and hands the check to the caller; answered() judges the reply when it comes.
 */
#include "inhibit_forwarding.h"

#include "desktop_inhibitor.h"
#include "idle_messages.h"

#include <string_view>

std::unique_ptr<InhibitForwardingCheck>
InhibitForwardingCheck::ask(sd_bus *bus, std::function<bool()> servedHere)
{
    auto check = std::unique_ptr<InhibitForwardingCheck>(
            new InhibitForwardingCheck(std::move(servedHere)));
    // The object lives on the heap, so this pointer stays valid when the unique_ptr is moved out
    // to the caller.
    const InhibitForwardingCheck *self = check.get();
    sd_bus_message *call = nullptr;
    const bool sent = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus",
                                                     "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "ListNames")
                    >= 0
            && check->m_question.ask(bus, call,
                                     [self](sd_bus_message *reply) { self->answered(reply); });
    // Releases this function's own reference whether or not sending worked; a null message is
    // accepted.
    sd_bus_message_unref(call);
    return sent ? std::move(check) : nullptr;
}

void InhibitForwardingCheck::answered(sd_bus_message *reply) const
{
    // m_servedHere is called only now, when the reply is in, not when the question was sent.
    if (!reply || m_servedHere() || sd_bus_message_enter_container(reply, 'a', "s") < 0)
        return;
    bool servedElsewhere = false;
    const char *name = nullptr;
    while (sd_bus_message_read(reply, "s", &name) > 0) {
        // Either name settles it, wherever it stands in the list, so the warning has to wait until
        // all names are read.
        if (name == std::string_view(DesktopInhibitor::GnomeSession.name)
            || name == std::string_view(DesktopInhibitor::PlasmaPolicyAgent.name))
            return;
        servedElsewhere
                = servedElsewhere || name == std::string_view("org.freedesktop.ScreenSaver");
    }
    if (servedElsewhere)
        printIdleLine(
                "another program serves org.freedesktop.ScreenSaver and neither gnome-session "
                "nor Plasma's policy agent runs, to which it would hand them on: programs that "
                "ask through D-Bus not to be disturbed cannot be heard");
}
