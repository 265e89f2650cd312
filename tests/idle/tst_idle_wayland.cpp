/*
 * Runs the launcher under a headless sway: the shared idle steps cover showing, ending and
 * inhibiting, and a further test kills the compositor under a running launcher. Each test has a
 * compositor of its own, so the kill cannot disturb the others.
 */
#include "deadlines.h"
#include "headless_sway.h"
#include "idle_run.h"
#include "idle_steps.h"
#include "wayland_user.h"

#include <QTest>

#include <csignal>

class tst_IdleWayland : public QObject
{
    Q_OBJECT

private slots:
    void showsOnEachIdleSpellAndInputEndsIt();
    void anIdleInhibitorKeepsItAway();
    void compositorGoneEndsItWithOneLine();
};

void tst_IdleWayland::showsOnEachIdleSpellAndInputEndsIt()
{
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    IdleRun launcher(sway);
    QVERIFY(launcher.isReady());
    const QString failure = showsOnEachIdleSpell(sway, user, launcher);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // sway 1.7 has no ext_idle_notifier_v1.
    QVERIFY(launcher.signal(SIGTERM) && launcher.waitForExit(SoonMilliseconds));
    // Read after the exit, when the launcher can write no more.
    const QByteArray said = launcher.errorOutput();
    QVERIFY2(said.contains("org_kde_kwin_idle"), said.constData());
}

void tst_IdleWayland::anIdleInhibitorKeepsItAway()
{
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    IdleRun launcher(sway);
    QVERIFY(launcher.isReady());
    // Without the leading :: this would name the member itself, whose empty parameter list does
    // not fit.
    const QString failure = ::anIdleInhibitorKeepsItAway(sway, launcher);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void tst_IdleWayland::compositorGoneEndsItWithOneLine()
{
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    IdleRun launcher(sway);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(NoSpellTimeout));
    // Still running after this wait, the launcher has got past its start, so the exit checked
    // below can be put down to the kill.
    QVERIFY2(launcher.keepsRunningFor(QuietMilliseconds), "the launcher ended");
    // Takes away what was printed at the start; the exact comparison at the end is for the one
    // line after the kill.
    launcher.errorOutput();

    sway.kill();
    QVERIFY2(launcher.waitForExit(SoonMilliseconds), "still running without its compositor");
    QVERIFY(launcher.exitedNormally());
    // A lost compositor is a failure with code 1, reached by an ordinary exit and not by a signal.
    QCOMPARE(launcher.exitCode(), 1);
    QCOMPARE(launcher.errorOutput(), QByteArray("velmora-idle: the compositor went away\n"));
}

QTEST_GUILESS_MAIN(tst_IdleWayland)
#include "tst_idle_wayland.moc"
