/*
 * Runs a user-bus connection on the event loop. openSession registers it only after the bus has
 * answered; prepareToWait then sends queued output and reports whether messages are waiting, and
 * dispatch processes them until none is left or the bus fails.
 */
#include "dbus_connection.h"

#include <systemd/sd-bus.h>

std::unique_ptr<DbusConnection> DbusConnection::openSession(EventLoop &loop)
{
    sd_bus *bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return nullptr;
    // sd_bus_open_user connects on its own time; make sure someone answers before relying on it.
    const char *unique = nullptr;
    if (sd_bus_get_unique_name(bus, &unique) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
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
    sd_bus_flush(m_bus);
    // A timeout of 0 means messages already read wait to be handled.
    std::uint64_t timeout = 0;
    return sd_bus_get_timeout(m_bus, &timeout) >= 0 && timeout == 0;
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
