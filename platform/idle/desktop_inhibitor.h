#pragma once

#include "idle_source.h"

#include <cstdint>
#include <memory>
#include <optional>

#include <systemd/sd-bus.h>

// A desktop's own record of what keeps the saver away, asked on the session bus before it
// starts: gnome-session's, to which GNOME's programs and its own org.freedesktop.ScreenSaver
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
    };
    static const Service GnomeSession;
    static const Service PlasmaPolicyAgent;
    static const Service GnomeShield;
    static const Service FreedesktopShield;
    static const Service *const All[4];

    // Null when the bus takes no match for the signal.
    static std::unique_ptr<DesktopInhibitor> watch(sd_bus *bus, const Service &service,
                                                   Inhibitor::Listener &listener);
    ~DesktopInhibitor() override;

    // False too where the desktop's service does not run.
    bool inhibits() override;
    void describe(std::vector<InhibitorState> &into) const override;

private:
    DesktopInhibitor(sd_bus *bus, const Service &service, Inhibitor::Listener &listener);
    static int ended(sd_bus_message *message, void *data, sd_bus_error *error);

    sd_bus *m_bus;
    const Service &m_service;
    Inhibitor::Listener &m_listener;
    sd_bus_slot *m_match = nullptr;
    bool m_asked = false;
    // None when it did not answer.
    std::optional<bool> m_answer;
};
