/*
 * Checks an installed copy of the launcher from outside: that its desktop entry and its systemd
 * user unit lead to a program that runs, and that the install refuses a prefix which those two
 * cannot name. Rows with a prefix run "cmake --install" from the build directory into a temporary
 * directory, so the build must be complete before the tests start. The launch itself goes through
 * gio onto a virtual X display, and the launcher is then found by its path among the live
 * processes.
 */
#include "child_process.h"
#include "deadlines.h"
#include "live_processes.h"
#include "verify_on_failure.h"
#include "virtual_display.h"

#include <QDir>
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
    void theAutostartEntryStartsTheInstalledLauncher_data();
    void theAutostartEntryStartsTheInstalledLauncher();
    void aPrefixNoUnitCanNameIsRefused_data();
    void aPrefixNoUnitCanNameIsRefused();
};

void tst_IdleAutostart::theAutostartEntryStartsTheInstalledLauncher_data()
{
    // Where the program is installed: empty for the tests' own install.
    QTest::addColumn<QString>("prefix");
    QTest::newRow("the tests' install") << QString();
    // What the desktop entry format's quoting and systemd reserve: both must still find it.
    QTest::newRow("a prefix of reserved characters") << QStringLiteral("my $HOME `x` & y");
}

// As a session's autostart does, through GLib's launcher, which reads Exec as the desktop entry
// format has it; and the user unit, as systemd reads it.
void tst_IdleAutostart::theAutostartEntryStartsTheInstalledLauncher()
{
    QFETCH(QString, prefix);
    QTemporaryDir installs;
    QVERIFY(installs.isValid());
    QString programDirectory = QStringLiteral(VELMORA_INSTALLED_DIR);
    QString entry = QStringLiteral(VELMORA_INSTALLED_AUTOSTART_ENTRY);
    QString unit = QStringLiteral(VELMORA_INSTALLED_UNIT);
    // With no prefix the paths compiled into the test are used. Otherwise the three paths are
    // worked out anew below the prefix, and must follow the layout that the install rules use.
    if (!prefix.isEmpty()) {
        const QString root = installs.filePath(prefix);
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral("cmake"),
                      {QStringLiteral("--install"), QStringLiteral(VELMORA_BUILD_DIR),
                       QStringLiteral("--prefix"), root});
        VERIFY_ON_FAILURE(install.waitForFinished(SoonMilliseconds) && install.exitCode() == 0,
                          install.readAll().constData());
        programDirectory = root + QStringLiteral("/" VELMORA_INSTALL_DIR);
        entry = root + QStringLiteral("/share/velmora/velmora-idle.desktop");
        unit = root + QStringLiteral("/share/systemd/user/velmora-idle.service");
    }
    QProcess verify;
    QProcessEnvironment verifying = QProcessEnvironment::systemEnvironment();
    // The unit is verified with a runtime directory of the test's own, so the result does not hang
    // on the one of the session that runs the tests.
    verifying.insert(QStringLiteral("XDG_RUNTIME_DIR"), installs.path());
    verify.setProcessEnvironment(verifying);
    verify.setProcessChannelMode(QProcess::MergedChannels);
    // It fails where the command it names is not there to run.
    verify.start(QStringLiteral("systemd-analyze"),
                 {QStringLiteral("verify"), QStringLiteral("--user"), unit});
    VERIFY_ON_FAILURE(verify.waitForFinished(SoonMilliseconds) && verify.exitCode() == 0,
                      verify.readAll().constData());

    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    // canonicalFilePath() gives an empty string for a file that does not exist, which the next
    // check turns into "not installed".
    const QString launcher
            = QFileInfo(programDirectory + QStringLiteral("/velmora-idle")).canonicalFilePath();
    QVERIFY2(!launcher.isEmpty(), "not installed");
    // No launcher may run from this path beforehand, or the later wait for exactly one process
    // would be met by a process that gio did not start.
    QVERIFY(livePids(launcher).isEmpty());
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // No socket has this name in the fresh directory, so the launcher cannot reach the session bus
    // of whoever runs the tests.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("none")));
    QProcess gio;
    gio.setProcessEnvironment(environment);
    gio.setProcessChannelMode(QProcess::MergedChannels);
    gio.setChildProcessModifier(dieWithTestProcess);
    gio.start(QStringLiteral("gio"), {QStringLiteral("launch"), entry});
    VERIFY_ON_FAILURE(gio.waitForFinished(SoonMilliseconds) && gio.exitCode() == 0,
                      gio.readAll().constData());

    // The end of gio tells only that the launch was made, so the launcher itself is waited for by
    // its path.
    QVERIFY2(QTest::qWaitFor([&] { return livePids(launcher).size() == 1; }, SoonMilliseconds),
             "the installed launcher does not run");
    const qint64 pid = livePids(launcher).constFirst();
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    // The kernel ends each argument with a NUL byte. Part 0 is the program, so mid(1, 2) takes the
    // option and its value, "--timeout" and "600".
    QCOMPARE(commandLine.readAll().split('\0').mid(1, 2), QList<QByteArray>({"--timeout", "600"}));
    QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);
    QVERIFY2(waitForNoLivePids(launcher, SoonMilliseconds), "it did not end on SIGTERM");
}

void tst_IdleAutostart::aPrefixNoUnitCanNameIsRefused_data()
{
    QTest::addColumn<QString>("prefix");
    // systemd takes no command with a quote, however escaped; the desktop entry format leaves a
    // % in a quoted argument undefined, and GLib then finds no program.
    QTest::newRow("a quote") << QStringLiteral("a \"quoted\" one");
    QTest::newRow("a per cent sign") << QStringLiteral("100%");
}

// The install says so instead of leaving entries that start nothing.
void tst_IdleAutostart::aPrefixNoUnitCanNameIsRefused()
{
    QFETCH(QString, prefix);
    QTemporaryDir installs;
    QVERIFY(installs.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    // The prefix is one argument of a list and passes through no shell, so the quote or per cent
    // sign reaches cmake as it stands.
    install.start(QStringLiteral("cmake"),
                  {QStringLiteral("--install"), QStringLiteral(VELMORA_BUILD_DIR),
                   QStringLiteral("--prefix"), installs.filePath(prefix)});
    QVERIFY(install.waitForFinished(SoonMilliseconds));
    const QByteArray said = install.readAll();
    QVERIFY2(install.exitCode() != 0, said.constData());
    // CMake may wrap a message over several lines. simplified() turns each run of white space into
    // one blank, so the sentence is found wherever it was broken.
    QVERIFY2(said.simplified().contains("which the autostart entry or the systemd user unit cannot "
                                        "name"),
             said.constData());
    // Nothing was copied.
    QVERIFY(QDir(installs.path()).isEmpty());
}

QTEST_GUILESS_MAIN(tst_IdleAutostart)
#include "tst_idle_autostart.moc"
