/*
 * Runs the launcher under weston, where it finds no idle source, and expects it to give up by
 * itself with exit code 1, one line that names what it tried, and no saver.
 */
#include "deadlines.h"
#include "idle_run.h"
#include "idle_timing.h"
#include "weston_session.h"

#include <QTest>

class tst_IdleWeston : public QObject
{
    Q_OBJECT

private slots:
    void aCompositorWithNoIdleSourceEndsItWithOneLine();
};

void tst_IdleWeston::aCompositorWithNoIdleSourceEndsItWithOneLine()
{
    // weston: a compositor with no idle protocol for its clients.
    WestonSession weston;
    QVERIFY2(weston.isReady(), qPrintable(weston.errorString()));
    IdleRun launcher(weston);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(IdleTimeout));
    QVERIFY2(launcher.waitForExit(SoonMilliseconds), "it waits with no idle source");
    // Checked before the exit code, which means nothing after a crash.
    QVERIFY(launcher.exitedNormally());
    QCOMPARE(launcher.exitCode(), 1);
    QCOMPARE(launcher.errorOutput(),
             QByteArray("velmora-idle: no idle source: the compositor offers no idle protocol "
                        "(ext_idle_notifier_v1, org_kde_kwin_idle) and GNOME Shell's "
                        "IdleMonitor does not answer\n"));
    QVERIFY(launcher.saverPids().isEmpty());
}

QTEST_GUILESS_MAIN(tst_IdleWeston)
#include "tst_idle_weston.moc"
