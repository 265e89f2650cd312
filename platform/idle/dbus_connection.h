#pragma once

#include "event_loop.h"

#include <functional>
#include <memory>

struct sd_bus;

// A bus as the event loop serves it, as a display is served: the loop waits on
// sd_bus_get_fd for what sd_bus_get_events asks, wakes by sd_bus_get_timeout (where unanswered
// calls run out), and then sd_bus_process runs until the bus has nothing more. Nothing here
// waits for the bus: what is sent goes out as the socket takes it.
class DbusConnection : public EventSource
{
public:
    // Null when there is no session bus to connect to.
    static std::unique_ptr<DbusConnection> openSession(EventLoop &loop);
    // The same for the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the system's socket).
    static std::unique_ptr<DbusConnection> openSystem(EventLoop &loop);
    ~DbusConnection() override;

    sd_bus *bus() const { return m_bus; }
    // Runs once, when the bus has gone away.
    void onLost(std::function<void()> lost) { m_lost = std::move(lost); }

    int descriptor() const override;
    bool prepareToWait() override;
    bool waitsToWrite() const override;
    std::optional<std::chrono::steady_clock::time_point> wakeAt() const override;
    void dispatch(bool readable) override;

private:
    static std::unique_ptr<DbusConnection> open(EventLoop &loop, int (*connect)(sd_bus **));
    DbusConnection(EventLoop &loop, sd_bus *bus);

    EventLoop &m_loop;
    sd_bus *m_bus;
    std::function<void()> m_lost;
    bool m_gone = false;
};
