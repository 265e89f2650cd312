#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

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

// One program on a SessionBus, asked one line at a time: helpers/dbus_caller.cpp unless another
// is given, which must say "ready" first too.
class DbusCaller
{
public:
    explicit DbusCaller(const SessionBus &bus, const QString &program = {},
                        const QStringList &arguments = {});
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
