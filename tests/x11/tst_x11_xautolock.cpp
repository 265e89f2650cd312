#include "child_process.h"
#include "drop_census.h"
#include "live_processes.h"
#include "saver_steps.h"
#include "velmora_run.h"
#include "virtual_display.h"
#include "xdotool.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

class tst_X11Xautolock : public QObject
{
    Q_OBJECT

private slots:
    void startsTheSaverEachTimeItLocks();
};

void tst_X11Xautolock::startsTheSaverEachTimeItLocks()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    // Only for its copy of the program and its runtime directory: xautolock starts the saver.
    VelmoraRun copy(display);
    QVERIFY(copy.isReady());
    const QString binary = QFileInfo(copy.binaryPath()).canonicalFilePath();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), copy.runtimeDirectory());
    environment.remove(QStringLiteral("XSCREENSAVER_WINDOW"));
    QProcess xautolock;
    xautolock.setProcessEnvironment(environment);
    xautolock.setChildProcessModifier(dieWithTestProcess);
    xautolock.start(QStringLiteral("xautolock"),
                    {"-time", "60", "-locker", binary + QStringLiteral(" /S"), "-nocloseout",
                     "-nocloseerr"});
    QVERIFY2(xautolock.waitForStarted(), qPrintable(xautolock.errorString()));

    auto lockNow = [&] {
        QProcess command;
        command.setProcessEnvironment(environment);
        command.start(QStringLiteral("xautolock"), {QStringLiteral("-locknow")});
        return command.waitForFinished(SoonMilliseconds) && command.exitCode() == 0;
    };

    for (int round = 1; round <= 2; ++round) {
        const QPoint from(100 * round + 23, 200 + round);
        QVERIFY(user.moveTo(from));
        QVERIFY(user.waitForPointer(from, SoonMilliseconds));
        // xautolock takes -locknow only once it has registered itself on the display, and a
        // message sent while it is still starting up can be lost: ask until the saver shows.
        const QDeadlineTimer deadline(SoonMilliseconds);
        bool parked = false;
        while (!parked && !deadline.hasExpired())
            parked = lockNow() && user.waitForPointer(display.bottomLeft(), 1500);
        QVERIFY2(
                parked,
                qPrintable(
                        QStringLiteral("round %1: the saver did not park the pointer").arg(round)));
        QCOMPARE(livePids(binary).size(), 1);
        const DropSurvey survey = surveyDrops(display, 10);
        QVERIFY2(survey.mostDrops > 0 && survey.foreignPixels == 0, qPrintable(survey.describe()));

        // A click on a drop passing the corner is ignored: a few clicks, as in clicksToEnd().
        bool ended = false;
        for (int click = 0; click < 3 && !ended; ++click)
            ended = user.click() && waitForNoLivePids(binary, click < 2 ? 2000 : SoonMilliseconds);
        QVERIFY2(ended, "the saver did not end");
        QCOMPARE(user.pointer(), from);
        QCOMPARE(xautolock.state(), QProcess::Running);
    }
    xautolock.kill();
    xautolock.waitForFinished();
}

QTEST_GUILESS_MAIN(tst_X11Xautolock)
#include "tst_x11_xautolock.moc"
