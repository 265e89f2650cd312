#include "deadlines.h"
#include "drop_census.h"
#include "headless_sway.h"
#include "idle_run.h"
#include "recorder_window.h"
#include "wayland_steps.h"
#include "wayland_user.h"

#include <QTest>

#include <csignal>

namespace {

// As on X11: short, and long enough that a saver seen within TooEarlyMilliseconds came early.
constexpr int IdleSeconds = 2;
constexpr int TooEarlyMilliseconds = 1000;
constexpr int HeldMilliseconds = 2 * IdleSeconds * 1000 + 1000;

const QStringList Timeout = {QStringLiteral("--timeout"), QString::number(IdleSeconds)};

// Empty once the launcher's saver covers the outputs with black and its drops.
QString waitForSaver(const HeadlessSway &sway, const IdleRun &launcher)
{
    if (!launcher.waitForSavers(1, SoonMilliseconds))
        return QStringLiteral("no saver started");
    if (!waitForCover(sway, SoonMilliseconds))
        return QStringLiteral("the saver does not cover the outputs");
    const DropSurvey survey = surveyDrops(sway, 10);
    if (survey.mostDrops == 0 || survey.foreignPixels != 0)
        return survey.describe();
    return {};
}

// A click on a drop is ignored: a few, as on X11.
bool clickSaverAway(WaylandUser &user, const IdleRun &launcher)
{
    for (int click = 0; click < 3; ++click) {
        if (!user.click())
            return false;
        if (launcher.waitForSavers(0, click < 2 ? 2000 : SoonMilliseconds))
            return true;
    }
    return false;
}

} // namespace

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
    QVERIFY(launcher.start(Timeout));

    QTest::qWait(TooEarlyMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started before the idle time was up");
    for (int spell = 1; spell <= 2; ++spell) {
        const QString mismatch = waitForSaver(sway, launcher);
        QVERIFY2(mismatch.isEmpty(),
                 qPrintable(QStringLiteral("spell %1: ").arg(spell) + mismatch));
        QTest::qWait(IdleSeconds * 1000);
        QCOMPARE(launcher.saverPids().size(), 1);
        QVERIFY2(clickSaverAway(user, launcher), "a click did not end the saver");
        QVERIFY2(launcher.keepsRunningFor(QuietMilliseconds), "the launcher ended");
    }
    // sway 1.7 has no ext_idle_notifier_v1.
    QVERIFY(launcher.signal(SIGTERM) && launcher.waitForExit(SoonMilliseconds));
    const QByteArray said = launcher.errorOutput();
    QVERIFY2(said.contains("org_kde_kwin_idle"), said.constData());
}

void tst_IdleWayland::anIdleInhibitorKeepsItAway()
{
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    RecorderWindow player(sway, RecorderWindow::Idle::Inhibited);
    QVERIFY2(player.waitForFocus(SoonMilliseconds), "the inhibiting window did not show");
    IdleRun launcher(sway);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(Timeout));

    QTest::qWait(HeldMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started while an inhibitor was held");
    player.close();
    const QString mismatch = waitForSaver(sway, launcher);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_IdleWayland::compositorGoneEndsItWithOneLine()
{
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    IdleRun launcher(sway);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(Timeout));
    QVERIFY2(launcher.keepsRunningFor(QuietMilliseconds), "the launcher ended");
    launcher.errorOutput();

    sway.kill();
    QVERIFY2(launcher.waitForExit(SoonMilliseconds), "still running without its compositor");
    QVERIFY(launcher.exitedNormally());
    QCOMPARE(launcher.exitCode(), 1);
    QCOMPARE(launcher.errorOutput(), QByteArray("velmora-idle: the compositor went away\n"));
}

QTEST_GUILESS_MAIN(tst_IdleWayland)
#include "tst_idle_wayland.moc"
