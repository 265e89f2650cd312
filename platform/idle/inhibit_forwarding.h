#pragma once

#include "bus_question.h"

#include <functional>
#include <memory>

#include <systemd/sd-bus.h>

// Where the desktop owns org.freedesktop.ScreenSaver, its inhibits reach the launcher only
// through the record the desktop hands them to, gnome-session's or Plasma's policy agent's. Where
// neither runs (KWin without Plasma's power management, a screen locker of its own), they are
// lost: this asks the bus once which names it has, and says so in one line.
class InhibitForwardingCheck
{
public:
    // Asked after the launcher's own request for the name, which the bus answers first, so that
    // `servedHere` then tells whether the name is the launcher's. Null when the question could
    // not be sent.
    static std::unique_ptr<InhibitForwardingCheck> ask(sd_bus *bus,
                                                       std::function<bool()> servedHere);

private:
    explicit InhibitForwardingCheck(std::function<bool()> servedHere)
        : m_servedHere(std::move(servedHere))
    { }
    void answered(sd_bus_message *reply) const;

    std::function<bool()> m_servedHere;
    BusQuestion m_question {"the session bus", "whether D-Bus inhibits can be heard is not known"};
};
