/*
 * Starts the launcher where it can find no idle source and checks that it gives up with one exact
 * message instead of waiting for ever. A small Desktop subclass runs weston in a private runtime
 * directory and passes that directory and the socket name on to the launcher.
 */
#include "child_process.h"
#include "deadlines.h"
#include "desktop.h"
#include "idle_run.h"
#include "idle_steps.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// weston 10, headless: a compositor with no idle protocol for its clients.
class HeadlessWeston : public Desktop
{
public:
    HeadlessWeston()
    {
        // Only the owner may have access to a runtime directory, as the XDG base directory rules
        // demand.
        QFile::setPermissions(m_runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_weston.setProcessEnvironment(environment);
        m_weston.setChildProcessModifier(dieWithTestProcess);
        // Merged so that log() returns weston's error output as well, which is the message shown
        // when it does not get ready.
        m_weston.setProcessChannelMode(QProcess::MergedChannels);
        m_weston.start(QStringLiteral(WESTON_PROGRAM),
                       {QStringLiteral("--backend=headless-backend.so"),
                        QStringLiteral("--use-pixman"), QStringLiteral("--socket=") + Socket,
                        QStringLiteral("--idle-time=0")});
        // The socket file is the sign that clients can connect. If it does not appear in time,
        // m_ready stays false and the test stops at isReady().
        m_ready = QTest::qWaitFor(
                [&] { return QFile::exists(QDir(m_runtime.path()).filePath(Socket)); },
                SoonMilliseconds);
    }
    ~HeadlessWeston() override
    {
        // Ended and waited for here, before m_runtime is destroyed and deletes the directory that
        // weston uses.
        m_weston.kill();
        m_weston.waitForFinished();
    }
    bool isReady() const { return m_ready; }
    QByteArray log() { return m_weston.readAll(); }

    QProcessEnvironment programEnvironment() const override
    {
        // Gives the socket's name alone; the directory it lies in comes from
        // sessionRuntimeDirectory().
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), Socket);
        return environment;
    }
    QString sessionRuntimeDirectory() const override { return m_runtime.path(); }
    // A null image will do, as the test here looks at no pixels.
    QImage screenshot() const override { return {}; }

private:
    static inline const QString Socket = QStringLiteral("wayland-velmora-idle");
    QTemporaryDir m_runtime;
    QProcess m_weston;
    bool m_ready = false;
};

} // namespace

class tst_IdleWeston : public QObject
{
    Q_OBJECT

private slots:
    void aCompositorWithNoIdleSourceEndsItWithOneLine();
};

void tst_IdleWeston::aCompositorWithNoIdleSourceEndsItWithOneLine()
{
    HeadlessWeston weston;
    QVERIFY2(weston.isReady(), weston.log().constData());
    IdleRun launcher(weston);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(IdleTimeout));
    QVERIFY2(launcher.waitForExit(SoonMilliseconds), "it waits with no idle source");
    QVERIFY(launcher.exitedNormally());
    QCOMPARE(launcher.exitCode(), 1);
    // Compared whole, so a stray warning on the error output fails the test too.
    QCOMPARE(launcher.errorOutput(),
             QByteArray("velmora-idle: no idle source: the compositor offers no idle protocol "
                        "(ext_idle_notifier_v1, org_kde_kwin_idle) and GNOME Shell's "
                        "IdleMonitor does not answer\n"));
    QVERIFY(launcher.saverPids().isEmpty());
}

QTEST_GUILESS_MAIN(tst_IdleWeston)
#include "tst_idle_weston.moc"
