/*
 * Runs the idle launcher against a headless GNOME Shell and checks when its saver starts, stays
 * away and ends. Each test builds its own shell first, then the helpers that connect to it, and
 * checks readiness before going on, since a QVERIFY that fails returns from the test at once. What
 * the launcher did is read from outside: its saver processes, its error output and its exit code.
 * Absence is shown by waiting a fixed time and finding no saver, so those tests depend on how the
 * waits compare with the idle time.
 */
#include "deadlines.h"
#include "gnome_user.h"
#include "headless_gnome.h"
#include "idle_run.h"
#include "idle_steps.h"
#include "idle_timing.h"
#include "mutter_idle_source.h"
#include "recorder_window.h"
#include "session_bus.h"
#include "wayland_steps.h"

#include <QTest>

#include <csignal>

class tst_IdleGnome : public QObject
{
    Q_OBJECT

private slots:
    void showsOnEachIdleSpellAndInputEndsIt();
    void aSaverThatALaterWindowEndedComesBack();
    void aGnomeSessionInhibitKeepsItAway();
    void noSaverBeneathTheShellsLockScreen();
    void shellGoneForGoodEndsItWithOneLine();
};

void tst_IdleGnome::showsOnEachIdleSpellAndInputEndsIt()
{
    HeadlessGnome gnome;
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    // Built after the shell and so destroyed before it, as is the launcher below: neither outlives
    // the session it uses.
    GnomeUser user(gnome);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    IdleRun launcher(gnome);
    QVERIFY(launcher.isReady());
    // A third too: each spell's watches are the shell's anew.
    const QString failure = showsOnEachIdleSpell(gnome, user, launcher, 3);
    // The shared steps report failure as text, empty for success, because a QVERIFY inside a
    // helper would return from the helper alone and let the test run on.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The shell offers no Wayland idle protocol.
    QVERIFY(launcher.signal(SIGTERM) && launcher.waitForExit(SoonMilliseconds));
    // Read after the exit, so that nothing the launcher still had to say is missed.
    const QByteArray said = launcher.errorOutput();
    QVERIFY2(said.contains("org.gnome.Mutter.IdleMonitor"), said.constData());
}

// GNOME gives a window that opens later the screen, which ends the saver; the user is still
// idle.
void tst_IdleGnome::aSaverThatALaterWindowEndedComesBack()
{
    HeadlessGnome gnome;
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    IdleRun launcher(gnome);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(IdleTimeout));
    QVERIFY2(launcher.waitForSavers(1, SoonMilliseconds), "no saver");
    // A running saver process need not have covered the screen yet, so both are waited for before
    // the window opens.
    QVERIFY(waitForCover(gnome, SoonMilliseconds));
    // Past the moment within which its end would count as a failure to start.
    QTest::qWait(1000);
    // It stays open until the test returns, so the saver has to come back with this window still
    // there.
    RecorderWindow window(gnome);
    QVERIFY2(window.waitForShown(SoonMilliseconds), "the window did not show");
    QVERIFY2(launcher.waitForSavers(0, SoonMilliseconds), "the later window did not end it");
    QTest::qWait(TooEarlyMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started again before the idle time");
    QVERIFY2(launcher.waitForSavers(1, SoonMilliseconds), "not started again");
}

// gnome-session does not run in the rig: a stand-in answers IsInhibited as it does.
void tst_IdleGnome::aGnomeSessionInhibitKeepsItAway()
{
    HeadlessGnome gnome;
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    DbusCaller session(gnome, QStringLiteral(VELMORA_DESKTOP_INHIBIT_STAND_IN),
                       {QStringLiteral("gnome")});
    QVERIFY2(session.isReady(),
             qPrintable(QStringLiteral("the gnome-session stand-in did not start: ")
                        + session.errorString()));
    // Held before the launcher starts, so there is no moment at which it could find the session
    // free.
    QCOMPARE(session.ask("hold"), QByteArray("hold"));
    IdleRun launcher(gnome);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(IdleTimeout));

    // This wait has to outlast the idle time, or finding no saver would prove nothing.
    QTest::qWait(HeldMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started while gnome-session held it off");
    QCOMPARE(session.ask("release"), QByteArray("release"));
    // This one has to be shorter than the idle time: it shows that the count begins anew at the
    // release.
    QTest::qWait(TooEarlyMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started as soon as the inhibit ended");
    QVERIFY2(launcher.waitForSavers(1, SoonMilliseconds), "no saver once the inhibit ended");
}

// It would run unseen there: the shell takes the screen when it locks.
void tst_IdleGnome::noSaverBeneathTheShellsLockScreen()
{
    HeadlessGnome gnome({{1024, 768}}, HeadlessGnome::Shield::With);
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    QVERIFY2(gnome.screenSaver(QStringLiteral("Lock")), qPrintable(gnome.errorString()));
    // The call to Lock returning is not taken as proof of a locked screen; the launcher starts
    // only once the shell reports it active.
    QVERIFY(QTest::qWaitFor(
            [&] {
                const auto active = gnome.screenSaver(QStringLiteral("GetActive"));
                // No reply and an empty reply both count as not yet active, and the wait asks
                // again.
                return active && !active->isEmpty() && active->constFirst().toBool();
            },
            SoonMilliseconds));
    IdleRun launcher(gnome);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(IdleTimeout));
    QTest::qWait(HeldMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started beneath the lock screen");
}

// Gone for longer than a restart takes.
void tst_IdleGnome::shellGoneForGoodEndsItWithOneLine()
{
    HeadlessGnome gnome;
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    IdleRun launcher(gnome);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(NoSpellTimeout));
    QVERIFY2(launcher.keepsRunningFor(QuietMilliseconds), "the launcher ended");
    // Discards what was said at startup, as each call returns only what is new; the exact
    // comparison at the end relies on it.
    launcher.errorOutput();
    // Another program joining the bus, and taking a name, is not the shell going.
    {
        // Destroyed at the closing brace, so the quiet wait that follows covers its departure too.
        DbusCaller other(gnome, QStringLiteral(VELMORA_DBUS_CALLER), {});
        QVERIFY(other.isReady());
        QVERIFY(other.ask("own org.velmora.Unrelated").startsWith("owned "));
    }
    QVERIFY2(launcher.keepsRunningFor(QuietMilliseconds), "another program ended the launcher");

    gnome.kill();
    QVERIFY2(launcher.keepsRunningFor(QuietMilliseconds), "the shell's return was not waited for");
    // Converted to milliseconds before counting, whatever unit the constant has: a grace of 10 s
    // would give 10000.
    const auto grace = std::chrono::milliseconds(MutterIdleSource::ReturnGrace).count();
    QVERIFY2(launcher.waitForExit(int(grace) + SoonMilliseconds),
             "still running without the shell");
    QVERIFY(launcher.exitedNormally());
    QCOMPARE(launcher.exitCode(), 1);
    // An exact match, so a second line, or the same line twice, fails as well.
    QCOMPARE(launcher.errorOutput(), QByteArray("velmora-idle: GNOME Shell went away\n"));
}

QTEST_GUILESS_MAIN(tst_IdleGnome)
#include "tst_idle_gnome.moc"
