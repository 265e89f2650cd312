#pragma once

#include "event_loop.h"

#include <functional>
#include <memory>

struct sd_bus;

// The session bus as the event loop serves it: what is queued is sent before each wait, and
// every message that came is handled after it.
class DbusConnection : public EventSource
{
public:
    // Null when there is no session bus to connect to.
    static std::unique_ptr<DbusConnection> openSession(EventLoop &loop);
    ~DbusConnection() override;

    sd_bus *bus() const { return m_bus; }
    // Runs once, when the bus has gone away.
    void onLost(std::function<void()> lost) { m_lost = std::move(lost); }

    int descriptor() const override;
    bool prepareToWait() override;
    void dispatch(bool readable) override;

private:
    DbusConnection(EventLoop &loop, sd_bus *bus);

    EventLoop &m_loop;
    sd_bus *m_bus;
    std::function<void()> m_lost;
    bool m_gone = false;
};
