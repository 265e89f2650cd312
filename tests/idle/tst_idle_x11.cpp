/*
 * Runs the launcher on a virtual X display and checks when its saver comes, what ends it and what
 * is left behind. A test brings up the display, starts the launcher through IdleRun, and then acts
 * as the user with Xdotool, as another client, or by signals. A saver is noticed by its process or
 * by the pointer, which it parks in the bottom left corner. The idle time is the server's, so
 * moving the pointer starts the count afresh, and tests place it before they start waiting.
 */
#include "child_process.h"
#include "deadlines.h"
#include "drop_census.h"
#include "idle_run.h"
#include "idle_timing.h"
#include "saver_steps.h"
#include "virtual_display.h"
#include "xdotool.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

// Empty when the saver shows black and its drops, and nothing else.
QString coverMismatch(const VirtualDisplay &display)
{
    const DropSurvey survey = surveyDrops(display, 10);
    // Both halves are needed: a screen that is only black has no foreign pixels but no drops
    // either, and drops alone would not show that the rest is covered.
    if (survey.mostDrops > 0 && survey.foreignPixels == 0)
        return {};
    return survey.describe();
}

// The server's own screen-saver settings as `xset q` shows them: blanking, exposures, timeout
// and cycle, in one line of words.
QString serverSaverSettings(const VirtualDisplay &display)
{
    // Failures are returned as text too. They equal no real settings, so a comparison fails and
    // shows the reason.
    QByteArray output;
    if (!display.runClient(QStringLiteral("xset"), {QStringLiteral("q")}, &output))
        return QStringLiteral("xset q failed");
    const QString text = QString::fromLocal8Bit(output);
    const qsizetype start = text.indexOf(QStringLiteral("Screen Saver:"));
    if (start < 0)
        return QStringLiteral("no screen saver in xset q");
    // Takes the two lines after the heading and squeezes each run of blanks and the line break
    // into one space, giving for example "prefer blanking: yes allow exposures: yes timeout: 600
    // cycle: 600".
    return text.mid(start).section(u'\n', 1, 2).simplified();
}

// Clicks until the saver has ended: a click that lands on a drop is ignored.
bool clickSaverAway(Xdotool &user, const IdleRun &launcher)
{
    for (int click = 0; click < 3; ++click) {
        if (!user.click())
            return false;
        // The first two clicks get two seconds each before another is tried; the last gets the
        // full deadline, as nothing follows it.
        if (launcher.waitForSavers(0, click < 2 ? 2000 : SoonMilliseconds))
            return true;
    }
    return false;
}

// A client of the display that keeps its screen saver away until it is killed.
class SaverHolder
{
public:
    // Only starts the helper, with how as its one argument. The hold is not in place until
    // waitForHold() has returned true.
    SaverHolder(const VirtualDisplay &display, const QString &how)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        m_process.setProcessEnvironment(environment);
        // Runs in the child between fork and exec, so like the environment it has to be set before
        // start().
        m_process.setChildProcessModifier(dieWithTestProcess);
        m_process.start(QStringLiteral(VELMORA_X11_SAVER_HOLDER), {how});
    }
    ~SaverHolder() { release(); }
    // The helper reports on its output once it holds. Starting the launcher without waiting for
    // that would let the two race.
    bool waitForHold()
    {
        return m_process.waitForReadyRead(SoonMilliseconds)
                && m_process.readAll().startsWith("holding");
    }
    // Waits for the process to be gone, since the hold lasts as long as its connection to the
    // server. The destructor calls it again, which does nothing when the process has ended
    // already.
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
    void aSaverThatDoesNotEndIsNotWaitedForForEver_data();
    void aSaverThatDoesNotEndIsNotWaitedForForEver();
    void aStoppedServerLeavesNoStopRequestUnheard_data();
    void aStoppedServerLeavesNoStopRequestUnheard();
    void theServersSettingsComeBackAndASecondLauncherTouchesNone();
    void aSaverThatEndsWithoutInputComesBackAfterTheIdleTime();
    void aSaverThatFailsAtOnceIsNotStartedAgainInThatSpell();
    void theOpenFileLimitIsNamed();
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

    // Has to be shorter than the idle time, or a saver that is on time would count as too early.
    QTest::qWait(TooEarlyMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started before the idle time was up");
    for (int spell = 1; spell <= 2; ++spell) {
        // Gives (223, 202) for the second spell. The first keeps the (123, 234) set before the
        // launcher started, because a move now would be input and put off the saver being waited
        // for.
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
        // A different place in each spell shows that the saver puts back the position it found,
        // not one remembered from before.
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
    // Done before the launcher connects, so no event tells it of the change: it has to ask the
    // server for the present state.
    QVERIFY(display.runClient(QStringLiteral("xset"), {"s", "activate"}));
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    // With ten minutes of idle time, a saver that comes soon can only be due to the server's saver
    // being on already.
    QVERIFY(launcher.start({QStringLiteral("--timeout"), QStringLiteral("600")}));
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds), "no saver");
    QCOMPARE(launcher.saverPids().size(), 1);
}

// Suspending is one request that lasts as long as the client's connection. A reset only starts the
// server's count again, so that holder has to repeat it.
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
    // The hold has to stand before the launcher starts, or the idle time might run out first.
    QVERIFY2(holder.waitForHold(), "the holder did not start");
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(IdleTimeout));

    QTest::qWait(HeldMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started while held off");
    // Killing the holder closes its connection, and that alone has to end the hold: the client
    // takes nothing back itself.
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
    // A signal left to its default action would end the launcher as well, but not as a normal
    // exit, so this and the code 0 show that it handled the request.
    QVERIFY(launcher.exitedNormally());
    QCOMPARE(launcher.exitCode(), 0);
    // It has waited for its saver, which puts the pointer back before it ends.
    QVERIFY(launcher.saverPids().isEmpty());
    QCOMPARE(user.pointer(), from);
}

void tst_IdleX11::aSaverThatDoesNotEndIsNotWaitedForForEver_data()
{
    QTest::addColumn<bool>("askedTwice");
    QTest::newRow("one stop request") << false;
    QTest::newRow("a second during the saver's grace") << true;
}

// The saver is frozen, so the launcher's wait for it has to have an end. With askedTwice the
// second request comes a second into that wait, and must neither crash the launcher nor keep it
// from ending.
void tst_IdleX11::aSaverThatDoesNotEndIsNotWaitedForForEver()
{
    QFETCH(bool, askedTwice);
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
    if (askedTwice) {
        // Shows that the first request does not end the launcher at once while its saver is still
        // there.
        QVERIFY2(launcher.keepsRunningFor(1000), "the saver's grace was not given");
        QVERIFY(launcher.signal(SIGTERM));
    }
    QVERIFY2(launcher.waitForExit(SoonMilliseconds), "the launcher waits for a stopped saver");
    QCOMPARE(launcher.exitCode(), 0);
    // A stopped process keeps SIGTERM pending, while SIGKILL takes effect even then, so an empty
    // list means that the saver was not just left behind.
    QVERIFY(launcher.saverPids().isEmpty());
}

void tst_IdleX11::aStoppedServerLeavesNoStopRequestUnheard_data()
{
    QTest::addColumn<bool>("beforeTheStart");
    QTest::newRow("stopped before the launcher starts") << true;
    QTest::newRow("stopped while it runs") << false;
}

// A stopped server accepts requests into its socket but answers none, so a launcher blocked on a
// reply would not get to the signal. The rows try this both during the connection and after it.
void tst_IdleX11::aStoppedServerLeavesNoStopRequestUnheard()
{
    QFETCH(bool, beforeTheStart);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    if (beforeTheStart)
        QVERIFY(display.pauseServer(true));
    QVERIFY(launcher.start(NoSpellTimeout));
    if (!beforeTheStart) {
        // This line in its output shows that the launcher is past its start-up before the server
        // is stopped.
        QVERIFY(QTest::qWaitFor([&] { return launcher.errorOutput().contains("starts the saver"); },
                                SoonMilliseconds));
        QVERIFY(display.pauseServer(true));
    }
    QVERIFY2(launcher.keepsRunningFor(QuietMilliseconds), "the launcher ended by itself");
    QVERIFY(launcher.signal(SIGTERM));
    // Kept in a variable and not checked here, because a failed check would return at once and
    // leave the server stopped.
    const bool ended = launcher.waitForExit(SoonMilliseconds);
    QVERIFY(display.pauseServer(false));
    QVERIFY2(ended, "the stop request waits for the server");
    QVERIFY(launcher.exitedNormally());
    QCOMPARE(launcher.exitCode(), 0);
}

// The harness stays connected to the server, which does not reset either when its last client
// leaves: what the launcher leaves behind shows.
void tst_IdleX11::theServersSettingsComeBackAndASecondLauncherTouchesNone()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    // Sets known values that differ in every field from those the launcher sets, so a field that
    // is not put back shows.
    QVERIFY(display.runClient(QStringLiteral("xset"), {"s", "600", "600"}));
    QVERIFY(display.runClient(QStringLiteral("xset"), {"s", "blank"}));
    const QString before = serverSaverSettings(display);
    QCOMPARE(before,
             QStringLiteral("prefer blanking: yes allow exposures: yes timeout: 600 cycle: 600"));
    // The timeout of 100 is the one given to the first launcher below. The second is given 50, so
    // a change by it would show as a different number.
    const QString whileRunning
            = QStringLiteral("prefer blanking: no allow exposures: no timeout: 100 cycle: 0");

    IdleRun first(display);
    QVERIFY(first.isReady());
    QVERIFY(first.start({QStringLiteral("--timeout"), QStringLiteral("100")}));
    // Polled, because the launcher changes the settings some time after start() has returned.
    QVERIFY(QTest::qWaitFor([&] { return serverSaverSettings(display) == whileRunning; },
                            SoonMilliseconds));
    IdleRun second(display);
    QVERIFY(second.isReady());
    QVERIFY(second.start({QStringLiteral("--timeout"), QStringLiteral("50")}));
    QVERIFY2(second.waitForExit(SoonMilliseconds), "a second launcher runs beside the first");
    QVERIFY(second.exitedNormally());
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.errorOutput(),
             QByteArray("velmora-idle: another velmora-idle runs on this display already\n"));
    // The second launcher has to notice the first before it sets anything, and must not put
    // settings "back" as it leaves.
    QCOMPARE(serverSaverSettings(display), whileRunning);

    QVERIFY(first.signal(SIGTERM));
    QVERIFY(first.waitForExit(SoonMilliseconds));
    QCOMPARE(first.exitCode(), 0);
    // Back before it ended: a server does not read on from a client that has closed.
    QCOMPARE(serverSaverSettings(display), before);
}

// As a saver that crashed, or one that a window opened later ended: the user never came back.
// The saver's parking of the pointer counts as input to the server, which then reports the idle
// time anew: by the end it has, and the launcher counts it afresh from there.
void tst_IdleX11::aSaverThatEndsWithoutInputComesBackAfterTheIdleTime()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(IdleTimeout));
    // Two rounds and the check after the loop make three starts: each time the saver is killed, it
    // has to stay away for a while and then return.
    for (int start = 1; start <= 2; ++start) {
        QVERIFY2(launcher.waitForSavers(1, SoonMilliseconds),
                 qPrintable(QStringLiteral("start %1: no saver").arg(start)));
        const QList<qint64> savers = launcher.saverPids();
        QTest::qWait(IdleSeconds * 1000 + 1000);
        // SIGKILL lets the saver do nothing more, as in a crash, so neither a click nor its own
        // orderly end accounts for what follows.
        QVERIFY(::kill(pid_t(savers.constFirst()), SIGKILL) == 0);
        QVERIFY(launcher.waitForSavers(0, SoonMilliseconds));
        QTest::qWait(TooEarlyMilliseconds);
        QVERIFY2(launcher.saverPids().isEmpty(),
                 qPrintable(QStringLiteral("start %1: again before the idle time").arg(start)));
    }
    QVERIFY2(launcher.waitForSavers(1, SoonMilliseconds), "not started a third time");
}

void tst_IdleX11::aSaverThatFailsAtOnceIsNotStartedAgainInThatSpell()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    // In the saver's place: a program that notes its start and fails.
    const QString starts = launcher.programDirectory() + QStringLiteral("/starts");
    // Truncating keeps the mode of the file at that path, so the script can be executed in the
    // saver's place.
    QFile saver(launcher.saverPath());
    QVERIFY(saver.open(QIODevice::WriteOnly | QIODevice::Truncate));
    saver.write("#!/bin/sh\necho started >> '" + starts.toLocal8Bit() + "'\nexit 3\n");
    // Writes out the buffer, and lets go of the file: Linux refuses to execute one that is still
    // open for writing.
    saver.close();
    // Counts one line for each start, and gives 0 while the script has not run and there is no
    // file yet.
    const auto startsSoFar = [&] {
        QFile file(starts);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    };
    QVERIFY(launcher.start(IdleTimeout));
    QVERIFY2(QTest::qWaitFor([&] { return startsSoFar() == 1; }, SoonMilliseconds), "not started");
    // Leaves time for a second start, so a launcher that retried in the same spell would be caught
    // by the count.
    QTest::qWait(HeldMilliseconds);
    QCOMPARE(startsSoFar(), 1);
    // The next spell tries again.
    QVERIFY(user.moveTo({200, 100}));
    QVERIFY2(QTest::qWaitFor([&] { return startsSoFar() == 2; }, SoonMilliseconds),
             "not started in the next spell");
    QTest::qWait(HeldMilliseconds);
    QCOMPARE(startsSoFar(), 2);
    QVERIFY(launcher.keepsRunningFor(QuietMilliseconds));
}

// As under `ulimit -n 6`: nothing can be connected to, and that is what it says.
void tst_IdleX11::theOpenFileLimitIsNamed()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    // Has to come before start(), since the limit is set up as the process begins.
    launcher.limitDescriptorsAtStart(6);
    QVERIFY(launcher.start(NoSpellTimeout));
    QVERIFY2(launcher.waitForExit(SoonMilliseconds), "it did not end");
    QCOMPARE(launcher.exitCode(), 1);
    // Kept in a variable, as the text is examined twice and a further read would not give it
    // again.
    const QByteArray said = launcher.errorOutput();
    QVERIFY2(said.contains("limit of open files (6)"), said.constData());
    QCOMPARE(said.count('\n'), 1);
}

void tst_IdleX11::serverGoneEndsItWithOneLine()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(NoSpellTimeout));
    QVERIFY2(launcher.keepsRunningFor(QuietMilliseconds), "the launcher ended");
    // Takes out what was said at the start, so the exact comparison at the end sees only what
    // follows the server's death.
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
    // This is 2^32 + 1, which cut to 32 bits would become 1, a valid timeout.
    QTest::newRow("huge") << QStringList {"--timeout", "4294967297"};
    QTest::newRow("unknown") << QStringList {"/S"};
    QTest::newRow("lock after 0") << QStringList {"--lock-after", "0"};
    QTest::newRow("a lock command with an open quote")
            << QStringList {"--lock-after", "5", "--lock-command", "swaylock -c '000000"};
    // More than a pipe takes at once.
    QTest::newRow("a long argument") << QStringList {QString(100000, u'y')};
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
    // Tells a wrong command line, 2, from a launcher that found no way to run, which ends with 1.
    QCOMPARE(launcher.exitCode(), 2);
    const QByteArray said = launcher.errorOutput();
    QVERIFY(said.endsWith('\n'));
    // The last newline is trimmed first, or split() would add an empty third entry. What remains
    // is the message and the usage line.
    const QList<QByteArray> lines = said.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    // Applies to the argument of 100000 characters too, which has to be shortened in the message.
    QVERIFY2(lines[0].size() < 200, lines[0].left(200).constData());
    QVERIFY2(lines[0].startsWith("velmora-idle: "), lines[0].constData());
    QVERIFY2(lines[1].startsWith("usage: velmora-idle [--timeout SECONDS]"), lines[1].constData());
    // Nor was the server's timer touched, which would start its saver soon.
    QTest::qWait(TooEarlyMilliseconds);
    QVERIFY(launcher.saverPids().isEmpty());
}

// Creates a core application, which gives the waits an event loop, but no GUI one, so the test
// itself needs no display to start.
QTEST_GUILESS_MAIN(tst_IdleX11)
#include "tst_idle_x11.moc"
