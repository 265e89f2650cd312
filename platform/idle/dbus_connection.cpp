#include "dbus_connection.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <poll.h>

std::unique_ptr<DbusConnection> DbusConnection::openSession(EventLoop &loop)
{
    return open(loop, sd_bus_open_user);
}

std::unique_ptr<DbusConnection> DbusConnection::openSystem(EventLoop &loop)
{
    return open(loop, sd_bus_open_system);
}

std::unique_ptr<DbusConnection> DbusConnection::open(EventLoop &loop, int (*connect)(sd_bus **))
{
    // It connects at once, and says hello to the bus on the loop's time: a bus that is not
    // there fails here, one that goes quiet later is lost in dispatch().
    sd_bus *bus = nullptr;
    if (connect(&bus) < 0)
        return nullptr;
    auto connection = std::unique_ptr<DbusConnection>(new DbusConnection(loop, bus));
    loop.add(*connection);
    return connection;
}

DbusConnection::DbusConnection(EventLoop &loop, sd_bus *bus)
    : m_loop(loop)
    , m_bus(bus)
{ }

DbusConnection::~DbusConnection()
{
    // Leaves the loop first, since descriptor() and prepareToWait() still use the bus.
    m_loop.remove(*this);
    sd_bus_flush_close_unref(m_bus);
}

int DbusConnection::descriptor() const
{
    return m_gone ? -1 : sd_bus_get_fd(m_bus);
}

bool DbusConnection::prepareToWait()
{
    if (m_gone)
        return false;
    // A timeout of 0 means messages already read wait to be handled.
    std::uint64_t timeout = 0;
    return sd_bus_get_timeout(m_bus, &timeout) >= 0 && timeout == 0;
}

bool DbusConnection::waitsToWrite() const
{
    return !m_gone && (sd_bus_get_events(m_bus) & POLLOUT);
}

std::optional<std::chrono::steady_clock::time_point> DbusConnection::wakeAt() const
{
    // In CLOCK_MONOTONIC's microseconds, which is the steady clock's on Linux.
    std::uint64_t timeout = 0;
    if (m_gone || sd_bus_get_timeout(m_bus, &timeout) < 0 || timeout == UINT64_MAX)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(timeout));
}

void DbusConnection::dispatch(bool)
{
    if (m_gone)
        return;
    int processed;
    while ((processed = sd_bus_process(m_bus, nullptr)) > 0) { }
    if (processed < 0) {
        // Set before m_lost runs, so that descriptor() already gives -1 and the other calls leave
        // the failed bus alone.
        m_gone = true;
        if (m_lost)
            m_lost();
    }
}
