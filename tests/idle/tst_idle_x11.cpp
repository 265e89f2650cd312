#include "child_process.h"
#include "deadlines.h"
#include "drop_census.h"
#include "idle_run.h"
#include "idle_timing.h"
#include "saver_steps.h"
#include "virtual_display.h"
#include "xdotool.h"

#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

// Empty when the saver shows black and its drops, and nothing else.
QString coverMismatch(const VirtualDisplay &display)
{
    const DropSurvey survey = surveyDrops(display, 10);
    if (survey.mostDrops > 0 && survey.foreignPixels == 0)
        return {};
    return survey.describe();
}

// Clicks until the saver has ended: a click that lands on a drop is ignored.
bool clickSaverAway(Xdotool &user, const IdleRun &launcher)
{
    for (int click = 0; click < 3; ++click) {
        if (!user.click())
            return false;
        if (launcher.waitForSavers(0, click < 2 ? 2000 : SoonMilliseconds))
            return true;
    }
    return false;
}

// A client of the display that keeps its screen saver away until it is killed.
class SaverHolder
{
public:
    SaverHolder(const VirtualDisplay &display, const QString &how)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        m_process.setProcessEnvironment(environment);
        m_process.setChildProcessModifier(dieWithTestProcess);
        m_process.start(QStringLiteral(VELMORA_X11_SAVER_HOLDER), {how});
    }
    ~SaverHolder() { release(); }
    bool waitForHold()
    {
        return m_process.waitForReadyRead(SoonMilliseconds)
                && m_process.readAll().startsWith("holding");
    }
    void release()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

} // namespace

class tst_IdleX11 : public QObject
{
    Q_OBJECT

private slots:
    void showsOnEachIdleSpellAndInputEndsIt();
    void startsAtOnceWhereTheServersSaverIsOnAlready();
    void keptAwayWhileTheServersSaverIs_data();
    void keptAwayWhileTheServersSaverIs();
    void stopRequestEndsBothAndPutsThePointerBack_data();
    void stopRequestEndsBothAndPutsThePointerBack();
    void aSaverThatDoesNotEndIsNotWaitedForForEver();
    void serverGoneEndsItWithOneLine();
    void badCommandLineStartsNothing_data();
    void badCommandLineStartsNothing();
};

void tst_IdleX11::showsOnEachIdleSpellAndInputEndsIt()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY(placePointer(user, {123, 234}));
    QVERIFY(launcher.start(IdleTimeout));

    QTest::qWait(TooEarlyMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started before the idle time was up");
    for (int spell = 1; spell <= 2; ++spell) {
        const QPoint from(100 * spell + 23, 200 + spell);
        if (spell > 1)
            QVERIFY(placePointer(user, from));
        QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds),
                 qPrintable(QStringLiteral("spell %1: no saver parked the pointer").arg(spell)));
        const QString mismatch = coverMismatch(display);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        // The server's saver stays on while ours shows: no second one however long it lasts.
        QTest::qWait(IdleSeconds * 1000);
        QCOMPARE(launcher.saverPids().size(), 1);

        QVERIFY2(clickSaverAway(user, launcher), "a click did not end the saver");
        QCOMPARE(user.pointer(), spell > 1 ? from : QPoint(123, 234));
        QVERIFY2(launcher.keepsRunningFor(QuietMilliseconds), "the launcher ended");
    }
}

// As when the launcher is started again during an idle spell.
void tst_IdleX11::startsAtOnceWhereTheServersSaverIsOnAlready()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    QVERIFY(display.runClient(QStringLiteral("xset"), {"s", "activate"}));
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start({QStringLiteral("--timeout"), QStringLiteral("600")}));
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds), "no saver");
    QCOMPARE(launcher.saverPids().size(), 1);
}

void tst_IdleX11::keptAwayWhileTheServersSaverIs_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("XScreenSaverSuspend") << "suspend";
    QTest::newRow("XResetScreenSaver, repeated") << "reset";
}

void tst_IdleX11::keptAwayWhileTheServersSaverIs()
{
    QFETCH(QString, how);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    SaverHolder holder(display, how);
    QVERIFY2(holder.waitForHold(), "the holder did not start");
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(IdleTimeout));

    QTest::qWait(HeldMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started while held off");
    holder.release();
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds),
             "no saver once the hold ended");
    QCOMPARE(launcher.saverPids().size(), 1);
}

void tst_IdleX11::stopRequestEndsBothAndPutsThePointerBack_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void tst_IdleX11::stopRequestEndsBothAndPutsThePointerBack()
{
    QFETCH(int, signalNumber);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    const QPoint from(321, 123);
    QVERIFY(placePointer(user, from));
    QVERIFY(launcher.start(IdleTimeout));
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds), "no saver");

    QVERIFY(launcher.signal(signalNumber));
    QVERIFY2(launcher.waitForExit(SoonMilliseconds), "the launcher did not end");
    QVERIFY(launcher.exitedNormally());
    QCOMPARE(launcher.exitCode(), 0);
    // It has waited for its saver, which puts the pointer back before it ends.
    QVERIFY(launcher.saverPids().isEmpty());
    QCOMPARE(user.pointer(), from);
}

void tst_IdleX11::aSaverThatDoesNotEndIsNotWaitedForForEver()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(IdleTimeout));
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds), "no saver");
    const QList<qint64> savers = launcher.saverPids();
    QCOMPARE(savers.size(), 1);
    // Stopped, it cannot take the SIGTERM.
    QVERIFY(::kill(pid_t(savers.constFirst()), SIGSTOP) == 0);

    QVERIFY(launcher.signal(SIGTERM));
    QVERIFY2(launcher.waitForExit(SoonMilliseconds), "the launcher waits for a stopped saver");
    QCOMPARE(launcher.exitCode(), 0);
    QVERIFY(launcher.saverPids().isEmpty());
}

void tst_IdleX11::serverGoneEndsItWithOneLine()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(NoSpellTimeout));
    QVERIFY2(launcher.keepsRunningFor(QuietMilliseconds), "the launcher ended");
    launcher.errorOutput();

    display.kill();
    QVERIFY2(launcher.waitForExit(SoonMilliseconds), "still running without its display");
    QVERIFY(launcher.exitedNormally());
    QCOMPARE(launcher.exitCode(), 1);
    QCOMPARE(launcher.errorOutput(), QByteArray("velmora-idle: the X server went away\n"));
}

void tst_IdleX11::badCommandLineStartsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("0") << QStringList {"--timeout", "0"};
    QTest::newRow("negative") << QStringList {"--timeout", "-3"};
    QTest::newRow("junk") << QStringList {"--timeout", "soon"};
    QTest::newRow("huge") << QStringList {"--timeout", "4294967297"};
    QTest::newRow("unknown") << QStringList {"/S"};
}

void tst_IdleX11::badCommandLineStartsNothing()
{
    QFETCH(QStringList, arguments);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(arguments));
    QVERIFY2(launcher.waitForExit(SoonMilliseconds), "it did not end");
    QVERIFY(launcher.exitedNormally());
    QCOMPARE(launcher.exitCode(), 2);
    const QList<QByteArray> lines = launcher.errorOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith("velmora-idle: "), lines[0].constData());
    QVERIFY2(lines[1].startsWith("usage: velmora-idle [--timeout SECONDS]"), lines[1].constData());
    // Nor was the server's timer touched, which would start its saver soon.
    QTest::qWait(TooEarlyMilliseconds);
    QVERIFY(launcher.saverPids().isEmpty());
}

QTEST_GUILESS_MAIN(tst_IdleX11)
#include "tst_idle_x11.moc"
