#pragma once

#include "idle_source.h"
#include "inhibit_table.h"

#include <memory>

#include <systemd/sd-bus.h>

// org.freedesktop.ScreenSaver's Inhibit and UnInhibit, served where nobody else serves the name
// (sway, plain X sessions), so that the browsers and players that ask through it are heard.
class ScreenSaverService : public Inhibitor
{
public:
    // Null when another program owns the name already: the desktop's own then decides.
    static std::unique_ptr<ScreenSaverService> serve(sd_bus *bus, Inhibitor::Listener &listener);
    ~ScreenSaverService() override;

    bool inhibits() override { return !m_table.empty(); }

private:
    ScreenSaverService(sd_bus *bus, Inhibitor::Listener &listener);
    bool publish();

    static int inhibit(sd_bus_message *message, void *data, sd_bus_error *error);
    static int unInhibit(sd_bus_message *message, void *data, sd_bus_error *error);
    static int nameOwnerChanged(sd_bus_message *message, void *data, sd_bus_error *error);

    sd_bus *m_bus;
    Inhibitor::Listener &m_listener;
    InhibitTable m_table;
    sd_bus_slot *m_slots[3] = {};
    bool m_ownsName = false;
};
