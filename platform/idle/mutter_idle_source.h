#pragma once

#include "bus_name_owner.h"
#include "bus_question.h"
#include "event_loop.h"
#include "idle_source.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <systemd/sd-bus.h>

// Idleness from GNOME Shell, which offers no Wayland idle protocol: mutter's IdleMonitor on the
// session bus. An idle watch of our time fires at each idle spell (at once when the session is
// idle longer already); a user-active watch, added then, fires once at the next input. Only the
// owner of the monitor's name is heard.
//
// GNOME Shell restarting (on X11, Alt+F2 r) takes the monitor off the bus for a while: its
// return is waited for up to ReturnGrace, with the watches added anew, before the source counts
// as lost.
class MutterIdleSource : public IdleSource
{
public:
    static constexpr std::chrono::seconds ReturnGrace {30};

    // Asks for the idle watch at once; `answered` runs from the loop with true once it was
    // added, or false when nobody serves the IdleMonitor or it did not answer in time. Null
    // when the bus takes no match.
    static std::unique_ptr<MutterIdleSource> open(EventLoop &loop, sd_bus *bus,
                                                  std::chrono::seconds timeout, Listener &listener,
                                                  std::function<void(bool)> answered);
    ~MutterIdleSource() override;

    std::string name() const override { return "GNOME Shell's org.gnome.Mutter.IdleMonitor"; }
    // It counts input alone: GNOME's inhibits are gnome-session's, asked on their own.
    void describeInhibitors(std::vector<InhibitorState> &) const override { }

private:
    MutterIdleSource(EventLoop &loop, sd_bus *bus, std::chrono::seconds timeout,
                     Listener &listener);
    // False when it could not be sent.
    bool addIdleWatch();
    void addActiveWatch();
    void ownerChanged();
    sd_bus_message *newCall(const char *method);

    static int watchFired(sd_bus_message *message, void *data, sd_bus_error *error);

    EventLoop &m_loop;
    sd_bus *m_bus;
    const std::chrono::seconds m_timeout;
    Listener &m_listener;
    std::unique_ptr<BusNameOwner> m_owner;
    BusQuestion m_idleQuestion;
    BusQuestion m_activeQuestion;
    sd_bus_slot *m_fired = nullptr;
    std::function<void(bool)> m_answered;
    // The owner that the watches were added with.
    std::string m_watchedOwner;
    std::uint32_t m_idleWatch = 0;
    std::uint32_t m_activeWatch = 0;
    // Told idle, and not active since.
    bool m_idle = false;
    EventLoop::TimerId m_returnTimer = 0;
    bool m_lost = false;
};
