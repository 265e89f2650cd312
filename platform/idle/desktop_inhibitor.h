#pragma once

#include "idle_source.h"

#include <cstdint>
#include <memory>

#include <systemd/sd-bus.h>

// A desktop's own record of what keeps the screen on, asked on the session bus before the
// saver starts: gnome-session's, to which GNOME's programs and its own org.freedesktop.
// ScreenSaver send their inhibits, and Plasma's power management's policy agent, to which
// KDE's screen locker sends them. The idle sources there count input alone.
class DesktopInhibitor : public Inhibitor
{
public:
    struct Service
    {
        const char *name;
        const char *path;
        const char *interface;
        // Takes the flag, answers whether anything holds it.
        const char *method;
        std::uint32_t flag;
        // Sent when an inhibit ends, after which the answer may have changed.
        const char *endSignal;
    };
    static const Service GnomeSession;
    static const Service PlasmaPolicyAgent;

    // Null when the bus takes no match for the signal.
    static std::unique_ptr<DesktopInhibitor> watch(sd_bus *bus, const Service &service,
                                                   Inhibitor::Listener &listener);
    ~DesktopInhibitor() override;

    // False too where the desktop's service does not run.
    bool inhibits() override;

private:
    DesktopInhibitor(sd_bus *bus, const Service &service, Inhibitor::Listener &listener);
    static int ended(sd_bus_message *message, void *data, sd_bus_error *error);

    sd_bus *m_bus;
    const Service &m_service;
    Inhibitor::Listener &m_listener;
    sd_bus_slot *m_match = nullptr;
};
