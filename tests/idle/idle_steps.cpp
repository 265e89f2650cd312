/*
 * Takes a launcher through idle spells on a Wayland desktop and hands back the first thing that
 * went wrong as text, empty for success. Both public steps rest on waitForSaver, which tells
 * whether one saver is up and drawing. showsOnEachIdleSpell then ends that saver with
 * clickSaverAway, and that same click is the last input from which the next spell is counted.
 */
#include "idle_steps.h"

#include "deadlines.h"
#include "drop_census.h"
#include "idle_run.h"
#include "recorder_window.h"
#include "wayland_desktop.h"
#include "wayland_steps.h"
#include "desktop_user.h"

#include <QTest>

#include <csignal>

namespace {

// Checks in the order a saver comes up (its process, its cover, its drops), so that the text names
// the earliest stage that failed.
QString waitForSaver(const WaylandDesktop &desktop, const IdleRun &launcher)
{
    if (!launcher.waitForSavers(1, SoonMilliseconds))
        return QStringLiteral("no saver started");
    if (!waitForCover(desktop, SoonMilliseconds))
        return QStringLiteral("the saver does not cover the outputs");
    const DropSurvey survey = surveyDrops(desktop, 10);
    if (survey.mostDrops == 0 || survey.foreignPixels != 0)
        return survey.describe();
    return {};
}

// One click, read by the saver at a moment when no drop is at the pointer: one on a drop is
// ignored by design.
bool clickSaverAway(const WaylandDesktop &desktop, DesktopUser &user, const IdleRun &launcher,
                    QPoint pointer)
{
    const QList<qint64> savers = launcher.saverPids();
    if (savers.size() != 1 || !pauseClearOf(desktop, savers.first(), {pointer}))
        return false;
    // The saver stands still while the click is sent, so no drop can drift under the pointer in
    // between. The result is kept for later because SIGCONT has to go out even after a failed
    // click, or the saver would stay stopped.
    const bool clicked = user.click();
    return ::kill(pid_t(savers.first()), SIGCONT) == 0 && clicked
            && launcher.waitForSavers(0, SoonMilliseconds);
}

} // namespace

QString showsOnEachIdleSpell(const WaylandDesktop &desktop, DesktopUser &user, IdleRun &launcher,
                             int spells)
{
    // Where the user leaves the pointer before going idle, on the first output.
    const QPoint pointer = desktop.layout().topLeft() + QPoint(300, 300);
    if (!user.moveTo(pointer))
        return user.lastError();
    if (!launcher.start(IdleTimeout))
        return QStringLiteral("the launcher did not start");
    // Half of the idle time: 1 of its 2 seconds.
    QTest::qWait(TooEarlyMilliseconds);
    if (!launcher.saverPids().isEmpty())
        return QStringLiteral("started before the idle time was up");
    for (int spell = 1; spell <= spells; ++spell) {
        const QString where = QStringLiteral("spell %1: ").arg(spell);
        if (const QString mismatch = waitForSaver(desktop, launcher); !mismatch.isEmpty())
            return where + mismatch;
        // However long the user stays idle, one saver.
        QTest::qWait(IdleSeconds * 1000);
        // By now another whole idle time has passed with the saver up, enough for a launcher that
        // counts on regardless to have started a second one.
        if (launcher.saverPids().size() != 1)
            return where + QStringLiteral("%1 savers").arg(launcher.saverPids().size());
        if (!clickSaverAway(desktop, user, launcher, pointer))
            return where + QStringLiteral("a click did not end the saver");
        // The next turn starts no launcher, so this one has to outlive the saver it started.
        if (!launcher.keepsRunningFor(QuietMilliseconds))
            return where + QStringLiteral("the launcher ended");
    }
    return {};
}

QString anIdleInhibitorKeepsItAway(const WaylandDesktop &desktop, IdleRun &launcher)
{
    // The window has to show before the launcher starts, so that no part of the idle time runs
    // without the inhibitor.
    RecorderWindow player(desktop, RecorderWindow::Idle::Inhibited);
    if (!player.waitForFocus(SoonMilliseconds))
        return QStringLiteral("the inhibiting window did not show");
    if (!launcher.start(IdleTimeout))
        return QStringLiteral("the launcher did not start");
    // 2 * 2 * 1000 + 1000 = 5000 ms, two idle times and a second more.
    QTest::qWait(HeldMilliseconds);
    if (!launcher.saverPids().isEmpty())
        return QStringLiteral("started while an inhibitor was held");
    player.close();
    return waitForSaver(desktop, launcher);
}
