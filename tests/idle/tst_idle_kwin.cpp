/*
 * Runs the launcher against a KWin session through the shared idle steps, which report trouble as
 * text, empty on success. Each test builds the session first and its clients after it, so the
 * clients are destroyed before it.
 */
#include "deadlines.h"
#include "idle_run.h"
#include "idle_steps.h"
#include "kwin_session.h"
#include "wayland_user.h"

#include <QTest>

#include <csignal>

class tst_IdleKWin : public QObject
{
    Q_OBJECT

private slots:
    void showsOnEachIdleSpellAndInputEndsIt();
    void anIdleInhibitorKeepsItAway();
};

void tst_IdleKWin::showsOnEachIdleSpellAndInputEndsIt()
{
    KWinSession kwin;
    QVERIFY2(kwin.isReady(), qPrintable(kwin.errorString()));
    WaylandUser user(kwin);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    IdleRun launcher(kwin);
    QVERIFY(launcher.isReady());
    const QString failure = showsOnEachIdleSpell(kwin, user, launcher);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(launcher.signal(SIGTERM) && launcher.waitForExit(SoonMilliseconds));
    const QByteArray said = launcher.errorOutput();
    // The steps would pass with another idle source too; this name in the output ties the run to
    // the protocol.
    QVERIFY2(said.contains("ext_idle_notifier_v1"), said.constData());
}

void tst_IdleKWin::anIdleInhibitorKeepsItAway()
{
    KWinSession kwin;
    QVERIFY2(kwin.isReady(), qPrintable(kwin.errorString()));
    WaylandUser user(kwin);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    IdleRun launcher(kwin);
    QVERIFY(launcher.isReady());
    // The leading :: reaches the shared step; a plain call would find this member, which takes no
    // arguments.
    const QString failure = ::anIdleInhibitorKeepsItAway(kwin, launcher);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_GUILESS_MAIN(tst_IdleKWin)
#include "tst_idle_kwin.moc"
