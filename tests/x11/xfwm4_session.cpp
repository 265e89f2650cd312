/*
 * Runs xfwm4 with its compositor on, against the given display, with a session bus and a temporary
 * home of its own. The constructor goes from home to bus to window manager, since the manager's
 * environment needs the bus address, and returns early if the home or the bus fails. The
 * destructor takes the two processes down in reverse.
 */
#include "xfwm4_session.h"

#include "deadlines.h"
#include "session_process.h"
#include "virtual_display.h"

#include <QProcessEnvironment>
#include <QTest>

#include <csignal>

namespace {

void stopGroup(QProcess &process)
{
    // Without a process the pid is 0, and signalling group 0 would kill the test's own group.
    if (process.state() == QProcess::NotRunning)
        return;
    // Its group: what the bus started for it goes too.
    ::kill(-pid_t(process.processId()), SIGKILL);
    process.waitForFinished();
}

} // namespace

Xfwm4Session::Xfwm4Session(const VirtualDisplay &display)
{
    if (!m_home.isValid()) {
        m_error = QStringLiteral("no folder for its home");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("HOME"), m_home.path());
    // Set as well as HOME, because a value inherited from the user's session would take precedence
    // over it.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       m_home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    // No accessibility bus: nothing of the tests listens to one.
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    m_bus.setProcessEnvironment(environment);
    runAsSessionUser(m_bus, std::nullopt, true);
    const std::optional<QString> bus = startBus(m_bus, {QStringLiteral("--session")}, &m_error);
    if (!bus)
        return;
    // Known only once the bus runs, so it is added after the bus has been given its own copy of
    // the environment.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *bus);
    m_xfwm4.setProcessEnvironment(environment);
    runAsSessionUser(m_xfwm4, std::nullopt, true);
    m_xfwm4.start(QStringLiteral(XFWM4_PROGRAM), {QStringLiteral("--compositor=on")});
    const auto manages = [&] {
        QByteArray answer;
        return display.runClient(QStringLiteral(WMCTRL_PROGRAM), {QStringLiteral("-m")}, &answer)
                && answer.contains("Name: Xfwm4");
    };
    // Polling also stops when xfwm4 exits, so a crash at startup does not use up the whole wait.
    // The last check then tells that case from success.
    m_ready = m_xfwm4.waitForStarted(SoonMilliseconds)
            && QTest::qWaitFor([&] { return m_xfwm4.state() != QProcess::Running || manages(); },
                               SoonMilliseconds)
            && m_xfwm4.state() == QProcess::Running;
    if (!m_ready)
        m_error = QStringLiteral("xfwm4 did not come up: ")
                + QString::fromLocal8Bit(m_xfwm4.readAllStandardError());
}

Xfwm4Session::~Xfwm4Session()
{
    stopGroup(m_xfwm4);
    stopGroup(m_bus);
}
