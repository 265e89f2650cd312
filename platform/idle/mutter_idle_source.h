#pragma once

#include "idle_source.h"

#include <chrono>
#include <cstdint>
#include <memory>

#include <systemd/sd-bus.h>

// Idleness from GNOME Shell, which offers no Wayland idle protocol: mutter's IdleMonitor on the
// session bus. An idle watch of our time fires at each idle spell (at once when the session is
// idle longer already); a user-active watch, added then, fires once at the next input.
class MutterIdleSource : public IdleSource
{
public:
    // Null when nobody serves the IdleMonitor on the bus.
    static std::unique_ptr<MutterIdleSource> open(sd_bus *bus, std::chrono::seconds timeout,
                                                  Listener &listener);
    ~MutterIdleSource() override;

    std::string name() const override { return "GNOME Shell's org.gnome.Mutter.IdleMonitor"; }
    // It counts input alone: GNOME's inhibits are gnome-session's, asked on their own.
    void describeInhibitors(std::vector<InhibitorState> &) const override { }

private:
    MutterIdleSource(sd_bus *bus, Listener &listener);
    bool addWatch(const char *method, std::uint32_t *id, std::uint64_t milliseconds = 0);

    static int watchFired(sd_bus_message *message, void *data, sd_bus_error *error);
    static int ownerChanged(sd_bus_message *message, void *data, sd_bus_error *error);

    sd_bus *m_bus;
    Listener &m_listener;
    sd_bus_slot *m_fired = nullptr;
    sd_bus_slot *m_owner = nullptr;
    std::uint32_t m_idleWatch = 0;
    std::uint32_t m_activeWatch = 0;
    bool m_lost = false;
};
