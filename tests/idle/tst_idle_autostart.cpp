#include "child_process.h"
#include "deadlines.h"
#include "live_processes.h"
#include "verify_on_failure.h"
#include "virtual_display.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class tst_IdleAutostart : public QObject
{
    Q_OBJECT

private slots:
    void theAutostartEntryStartsTheInstalledLauncher();
};

// As a session's autostart does, through GLib's launcher, which reads Exec as the desktop entry
// format has it.
void tst_IdleAutostart::theAutostartEntryStartsTheInstalledLauncher()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    const QString launcher
            = QFileInfo(QStringLiteral(VELMORA_INSTALLED_DIR "/velmora-idle")).canonicalFilePath();
    QVERIFY2(!launcher.isEmpty(), "not installed");
    QVERIFY(livePids(launcher).isEmpty());
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("none")));
    QProcess gio;
    gio.setProcessEnvironment(environment);
    gio.setProcessChannelMode(QProcess::MergedChannels);
    gio.setChildProcessModifier(dieWithTestProcess);
    gio.start(QStringLiteral("gio"),
              {QStringLiteral("launch"), QStringLiteral(VELMORA_INSTALLED_AUTOSTART_ENTRY)});
    VERIFY_ON_FAILURE(gio.waitForFinished(SoonMilliseconds) && gio.exitCode() == 0,
                      gio.readAll().constData());

    QVERIFY2(QTest::qWaitFor([&] { return livePids(launcher).size() == 1; }, SoonMilliseconds),
             "the installed launcher does not run");
    const qint64 pid = livePids(launcher).constFirst();
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    QCOMPARE(commandLine.readAll().split('\0').mid(1, 2), QList<QByteArray>({"--timeout", "600"}));
    QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);
    QVERIFY2(waitForNoLivePids(launcher, SoonMilliseconds), "it did not end on SIGTERM");
}

QTEST_GUILESS_MAIN(tst_IdleAutostart)
#include "tst_idle_autostart.moc"
