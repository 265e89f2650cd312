#include "child_process.h"
#include "drop_census.h"
#include "live_processes.h"
#include "saver_steps.h"
#include "virtual_display.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Drops 1 to 4 fall at four different speeds, so that each shows alone in some shot.
const QByteArray FourDrops = "[Velmora]\r\n4\r\n";

} // namespace

// xsecurelock with the installed module script as its saver, as the README's recipe has it.
class tst_X11Xsecurelock : public QObject
{
    Q_OBJECT

private slots:
    void showsTheSaverUntilStopped();
};

void tst_X11Xsecurelock::showsTheSaverUntilStopped()
{
    const QDir installed(QStringLiteral(VELMORA_INSTALLED_DIR));
    const QString binary
            = QFileInfo(installed.filePath(QStringLiteral("velmora"))).canonicalFilePath();
    const QString module = installed.filePath(QStringLiteral("velmora-saver"));
    QVERIFY2(!binary.isEmpty() && QFileInfo(module).isExecutable(),
             "the program and its module script are not installed");
    QFile settings(installed.filePath(QStringLiteral("velmora.ini")));
    QVERIFY(settings.open(QIODevice::WriteOnly) && settings.write(FourDrops) == FourDrops.size());
    settings.close();

    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XSECURELOCK_SAVER"), module);
    environment.remove(QStringLiteral("XSCREENSAVER_WINDOW"));
    QProcess locker;
    locker.setProcessEnvironment(environment);
    locker.setProcessChannelMode(QProcess::MergedChannels);
    locker.setChildProcessModifier(dieWithTestProcess);
    locker.start(QStringLiteral("xsecurelock"), {});
    QVERIFY2(locker.waitForStarted(), qPrintable(locker.errorString()));

    QVERIFY2(QTest::qWaitFor([&] { return livePids(binary).size() == 1; }, SoonMilliseconds),
             "xsecurelock started no saver");
    QVERIFY(QTest::qWaitFor([&] { return takeDropCensus(display.screenshot()).drops > 0; },
                            SoonMilliseconds));
    const DropSurvey survey = surveyDrops(display);
    QVERIFY2(survey.everyShotTaken(), qPrintable(survey.describe()));
    QVERIFY2(survey.mostDrops == 4 && survey.foreignPixels == 0, qPrintable(survey.describe()));

    // Unlocking needs a password; a stop request ends the lock, and the saver with it.
    QVERIFY(::kill(static_cast<pid_t>(locker.processId()), SIGTERM) == 0);
    QVERIFY(locker.waitForFinished(SoonMilliseconds));
    QVERIFY2(waitForNoLivePids(binary, SoonMilliseconds), "the saver outlived xsecurelock");
    const QByteArray log = locker.readAll();
    // xsecurelock complains of any message it did not expect, such as a window manager's.
    QVERIFY2(!log.contains("ClientMessage"), log.constData());
}

QTEST_GUILESS_MAIN(tst_X11Xsecurelock)
#include "tst_x11_xsecurelock.moc"
