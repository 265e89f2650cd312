#pragma once

#include "bus_name_owner.h"
#include "bus_question.h"
#include "inhibitor.h"
#include "plasma_inhibitions.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <systemd/sd-bus.h>

// A desktop's own record of what keeps the saver away, asked on the session bus before it
// starts (without waiting: an answer that does not come within the bound counts as nothing
// held): gnome-session's, to which GNOME's programs and its own org.freedesktop.ScreenSaver
// send their inhibits, and Plasma's power management's policy agent, to which KDE's screen
// locker sends them (the idle sources there count input alone); and the desktop's own screen
// shield, GNOME's or Plasma's, under which a saver would run unseen.
class DesktopInhibitor : public Inhibitor
{
public:
    struct Service
    {
        // Who it is, for the status.
        const char *origin;
        const char *name;
        const char *path;
        const char *interface;
        // Takes the flag (none where it is 0), answers whether anything holds it.
        const char *method;
        std::uint32_t flag;
        // Sent when an inhibit ends or the shield goes, after which the answer may have changed.
        const char *endSignal;
        // Where the desktop has it, a property listing the inhibits (a(ssssu), as Plasma 6's
        // policy agent's ActiveInhibitions), read in place of the method and followed through
        // PropertiesChanged in place of the signal; null for none.
        const char *listProperty = nullptr;
    };
    static const Service GnomeSession;
    static const Service PlasmaPolicyAgent;
    static const Service GnomeShield;
    static const Service FreedesktopShield;
    static const Service *const All[4];

    // Null when the bus takes no match for the signal. Its signal counts only from the owner
    // of the service's name, and that owner's coming or going as a possible end too.
    static std::unique_ptr<DesktopInhibitor> watch(sd_bus *bus, const Service &service,
                                                   Inhibitor::Listener &listener);
    ~DesktopInhibitor() override;

    // False too where the desktop's service does not run, or where the name is this
    // program's own.
    void ask(Answered answered) override;
    void cancel() override { m_question.cancel(); }
    void describe(std::vector<InhibitorState> &into) const override;

private:
    DesktopInhibitor(sd_bus *bus, const Service &service, Inhibitor::Listener &listener);
    bool ownedHere() const;
    void askMethod(const Answered &answered, const Answered &unanswered);
    void askList(const Answered &answered, const Answered &unanswered);
    bool readList(sd_bus_message *reply);
    static int ended(sd_bus_message *message, void *data, sd_bus_error *error);
    static int listChanged(sd_bus_message *message, void *data, sd_bus_error *error);

    sd_bus *m_bus;
    const Service &m_service;
    Inhibitor::Listener &m_listener;
    std::unique_ptr<BusNameOwner> m_owner;
    BusQuestion m_question;
    sd_bus_slot *m_match = nullptr;
    sd_bus_slot *m_listMatch = nullptr;
    // Its list as last read; whether the desktop has one is known once it has answered.
    std::vector<PlasmaInhibition> m_list;
    bool m_readsList = false;
    bool m_hasNoList = false;
    bool m_asked = false;
    // None when it did not answer.
    std::optional<bool> m_answer;
};
