#pragma once

#include "inhibitor.h"
#include "inhibit_table.h"

#include <map>
#include <memory>
#include <string>

#include <systemd/sd-bus.h>

// org.freedesktop.ScreenSaver's Inhibit and UnInhibit, served where nobody else serves the name
// (sway, plain X sessions), so that the browsers and players that ask through it are heard.
class ScreenSaverService : public Inhibitor
{
public:
    // Null when the bus takes no objects. The name is asked for without waiting: where another
    // program owns it already, the desktop's own decides, and this one holds nothing.
    static std::unique_ptr<ScreenSaverService> serve(sd_bus *bus, Inhibitor::Listener &listener);
    ~ScreenSaverService() override;

    void ask(Answered answered) override { answered(!m_table.empty()); }
    void cancel() override { }

private:
    ScreenSaverService(sd_bus *bus, Inhibitor::Listener &listener);
    bool publish();

    static int inhibit(sd_bus_message *message, void *data, sd_bus_error *error);
    static int unInhibit(sd_bus_message *message, void *data, sd_bus_error *error);
    static int nameOwnerChanged(sd_bus_message *message, void *data, sd_bus_error *error);
    static int nameRequested(sd_bus_message *reply, void *data, sd_bus_error *error);
    static int callerChecked(sd_bus_message *reply, void *data, sd_bus_error *error);
    // Each caller that holds an inhibit is watched on its own, so that others coming and going
    // on the bus do not wake the launcher.
    void watchCaller(const std::string &caller);
    void dropCaller(const std::string &caller);
    void callerLeft(const std::string &caller);

    struct CallerWatch
    {
        ScreenSaverService *service;
        std::string caller;
        sd_bus_slot *match = nullptr;
        // Whether it is still on the bus, asked once the match is in place: one that left
        // before would never be heard leaving.
        sd_bus_slot *check = nullptr;
    };

    sd_bus *m_bus;
    Inhibitor::Listener &m_listener;
    InhibitTable m_table;
    sd_bus_slot *m_slots[2] = {};
    sd_bus_slot *m_nameRequest = nullptr;
    std::map<std::string, CallerWatch> m_callerWatches;
    bool m_ownsName = false;
};
