/*
 * Writes a small i3 configuration into a temporary home, starts i3 with it on the given display
 * and polls with xdotool until the bar's window is visible. The constructor does this in order and
 * leaves at the first failure with the reason in m_error, so m_ready stays false.
 */
#include "i3_session.h"

#include "child_process.h"
#include "deadlines.h"
#include "virtual_display.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

namespace {

// The lines of the system's configuration that a first login shows: the wizard and the bar.
constexpr char Configuration[] = "font pango:monospace 8\n"
                                 "exec i3-config-wizard\n"
                                 "bar {\n"
                                 "    status_command i3status\n"
                                 "}\n";

} // namespace

I3Session::I3Session(const VirtualDisplay &display)
{
    const QString configuration = m_home.filePath(QStringLiteral("i3.config"));
    QFile file(configuration);
    // The array also holds the terminating zero, which does not belong in the file, hence the
    // minus one; a shorter write counts as a failure.
    if (!m_home.isValid() || !file.open(QIODevice::WriteOnly)
        || file.write(Configuration) != qint64(sizeof Configuration - 1)) {
        m_error = QStringLiteral("cannot write the configuration in ") + m_home.path();
        return;
    }
    // QFile buffers its writes, so the file is closed before i3 starts and reads it.
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    // A fresh account: the wizard shows, as no configuration of the user's own exists.
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       m_home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    m_i3.setProcessEnvironment(environment);
    m_i3.setChildProcessModifier(dieWithTestProcess);
    m_i3.start(QStringLiteral(I3_PROGRAM), {QStringLiteral("-c"), configuration});
    if (!m_i3.waitForStarted(SoonMilliseconds)) {
        m_error = QStringLiteral("i3 did not start: ") + m_i3.errorString();
        return;
    }
    const auto barShows = [&] {
        return display.runClient(QStringLiteral(XDOTOOL_PROGRAM),
                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--class"), QStringLiteral("^i3bar$")});
    };
    // The wait also stops when i3 ends, so an early exit does not use up the deadline; the state
    // is then checked again, as only a running i3 counts as ready.
    m_ready = QTest::qWaitFor([&] { return m_i3.state() != QProcess::Running || barShows(); },
                              SoonMilliseconds)
            && m_i3.state() == QProcess::Running;
    if (!m_ready)
        m_error = QStringLiteral("i3's bar did not show: ")
                + QString::fromLocal8Bit(m_i3.readAllStandardError());
}

I3Session::~I3Session()
{
    if (m_i3.state() == QProcess::NotRunning)
        return;
    // The wait keeps the home directory in place until i3 is gone, as m_home removes it right
    // after this body.
    m_i3.kill();
    m_i3.waitForFinished();
}
