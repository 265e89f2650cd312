#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// A session bus of the test's own (dbus-daemon --session), which dies with the object and with
// the test process.
class SessionBus
{
public:
    SessionBus();
    ~SessionBus();

    // Empty when the daemon did not come up.
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// One program on a SessionBus (helpers/dbus_caller.cpp), asked one line at a time.
class DbusCaller
{
public:
    explicit DbusCaller(const SessionBus &bus);
    ~DbusCaller();

    bool isReady() const { return m_ready; }
    // Its answer, without the line end; empty when none came in time.
    QByteArray ask(const QByteArray &line);
    // Leaves the bus, as a program that ends.
    void leave();

private:
    QProcess m_process;
    bool m_ready = false;
};
