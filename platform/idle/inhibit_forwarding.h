#pragma once

#include <memory>

#include <systemd/sd-bus.h>

// Where the desktop owns org.freedesktop.ScreenSaver, its inhibits reach the launcher only
// through the record the desktop hands them to, gnome-session's or Plasma's policy agent's. Where
// neither runs (KWin without Plasma's power management, a screen locker of its own), they are
// lost: this asks the bus once which names it has, and says so in one line.
class InhibitForwardingCheck
{
public:
    // Null when the question could not be sent.
    static std::unique_ptr<InhibitForwardingCheck> ask(sd_bus *bus);
    ~InhibitForwardingCheck();

private:
    InhibitForwardingCheck() = default;
    static int answered(sd_bus_message *message, void *data, sd_bus_error *error);

    sd_bus_slot *m_question = nullptr;
};
