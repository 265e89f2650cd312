#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "test_user.h"

#include <optional>

class Desktop;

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

// A system bus of the test's own, for programs that DBUS_SYSTEM_BUS_ADDRESS points at it: its
// policy lets any client own any name and call or signal anything, so that a stand-in serves
// the names that system services own. It dies with the object and with the test process.
class SystemBus
{
public:
    SystemBus();
    ~SystemBus();

    // Empty when the daemon did not come up.
    QString address() const { return m_address; }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
};

// A method call on the bus with `gdbus call` (so arguments are in its text form, "true",
// "'a film'"): its answer as gdbus prints it, "(true,)", or "error NAME" with the D-Bus error's
// name.
QByteArray gdbusCall(const SessionBus &bus, const QString &destination, const QString &path,
                     const QString &method, const QStringList &arguments = {});

// One program on a session bus, asked one line at a time: helpers/dbus_caller.cpp unless another
// is given, which must say "ready" first too. On a desktop's bus it runs as the desktop's user.
class DbusCaller
{
public:
    explicit DbusCaller(const SessionBus &bus, const QString &program = {},
                        const QStringList &arguments = {});
    DbusCaller(const Desktop &desktop, const QString &program, const QStringList &arguments);
    // On the system bus, with no session bus.
    DbusCaller(const SystemBus &bus, const QString &program, const QStringList &arguments = {});
    ~DbusCaller();

    bool isReady() const { return m_ready; }
    // Why it is not ready.
    QString errorString() const { return m_error; }
    // Its answer, without the line end; empty when none came in time.
    QByteArray ask(const QByteArray &line);
    // Leaves the bus, as a program that ends.
    void leave();

private:
    DbusCaller(const QString &variable, const QString &address, std::optional<TestUser> user,
               const QString &program, const QStringList &arguments);

    QProcess m_process;
    std::optional<TestUser> m_user;
    QString m_error;
    bool m_ready = false;
};
