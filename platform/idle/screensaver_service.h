#pragma once

#include "bus_question.h"
#include "inhibit_table.h"
#include "inhibitor.h"
#include "saver_control.h"

#include <memory>
#include <string>
#include <unordered_map>

#include <systemd/sd-bus.h>

// org.freedesktop.ScreenSaver, served where nobody else serves the name (sway, plain X
// sessions), so that the browsers and players that ask through it are heard and the programs
// that start, end or ask about the saver through it are answered.
class ScreenSaverService : public Inhibitor
{
public:
    // Null when the bus takes no objects. The name is asked for without waiting: where another
    // program owns it already, the desktop's own decides, and this one holds nothing.
    static std::unique_ptr<ScreenSaverService> serve(sd_bus *bus, Inhibitor::Listener &listener,
                                                     SaverControl &control);
    ~ScreenSaverService() override;

    void ask(Answered answered) override { answered(!m_table.empty()); }
    void cancel() override { }
    // Whether the name is this program's: known once the bus has answered its request.
    bool servesName() const { return m_ownsName; }
    void describe(std::vector<InhibitorState> &into) const override;

private:
    // Hears a caller that holds inhibits leave the bus.
    struct CallerWatch
    {
        ScreenSaverService *service;
        std::string caller;
        sd_bus_slot *leaves = nullptr;
        BusQuestion presence {"the session bus", "the caller counts as gone"};
        ~CallerWatch() { sd_bus_slot_unref(leaves); }
    };

    ScreenSaverService(sd_bus *bus, Inhibitor::Listener &listener, SaverControl &control);
    bool publish();
    bool watchCaller(const std::string &caller);
    void callerGone(const std::string &caller);
    void announce(bool shows);

    static int inhibit(sd_bus_message *message, void *data, sd_bus_error *error);
    static int unInhibit(sd_bus_message *message, void *data, sd_bus_error *error);
    static int getActive(sd_bus_message *message, void *data, sd_bus_error *error);
    static int setActive(sd_bus_message *message, void *data, sd_bus_error *error);
    static int getActiveTime(sd_bus_message *message, void *data, sd_bus_error *error);
    static int getSessionIdleTime(sd_bus_message *message, void *data, sd_bus_error *error);
    static int simulateUserActivity(sd_bus_message *message, void *data, sd_bus_error *error);
    static int lock(sd_bus_message *message, void *data, sd_bus_error *error);
    static int callerLeft(sd_bus_message *message, void *data, sd_bus_error *error);
    static int matchAnswered(sd_bus_message *message, void *data, sd_bus_error *error);
    static int nameAnswered(sd_bus_message *reply, void *data, sd_bus_error *error);

    sd_bus *m_bus;
    Inhibitor::Listener &m_listener;
    SaverControl &m_control;
    InhibitTable m_table;
    std::unordered_map<std::string, std::unique_ptr<CallerWatch>> m_callers;
    sd_bus_slot *m_slots[2] = {};
    sd_bus_slot *m_nameRequest = nullptr;
    bool m_ownsName = false;
};
