#include "wayland_steps.h"

#include "deadlines.h"
#include "wayland_desktop.h"
#include "kept_screenshot.h"
#include "live_processes.h"
#include "velmora_run.h"
#include "desktop_user.h"

#include <QTest>

#include <algorithm>
#include <csignal>

namespace {

// A frame of a loaded headless compositor, and more; after it the compositor has shown all the
// saver had sent.
constexpr int SettleMilliseconds = 50;

// Where two outputs meet, in the picture of the layout: the last line of pixels of one and the
// first of the other, along the length they share.
QList<QRect> seamsBetween(const QList<Desktop::Output> &outputs, QPoint layoutOrigin)
{
    QList<QRect> seams;
    for (const Desktop::Output &first : outputs) {
        for (const Desktop::Output &second : outputs) {
            const QRect a = first.place.translated(-layoutOrigin);
            const QRect b = second.place.translated(-layoutOrigin);
            const int left = std::max(a.left(), b.left()), right = std::min(a.right(), b.right());
            const int top = std::max(a.top(), b.top()), bottom = std::min(a.bottom(), b.bottom());
            if (a.bottom() + 1 == b.top() && left <= right)
                seams << QRect(left, b.top() - 1, right - left + 1, 2);
            if (a.right() + 1 == b.left() && top <= bottom)
                seams << QRect(b.left() - 1, top, 2, bottom - top + 1);
        }
    }
    return seams;
}

} // namespace

bool waitForCover(const WaylandDesktop &desktop, int milliseconds)
{
    return QTest::qWaitFor(
            [&] {
                const QImage shot = desktop.screenshot();
                return !shot.isNull() && shot.size() == desktop.pictureSize()
                        && takeDropCensus(shot).foreignPixels == 0;
            },
            milliseconds);
}

bool startSaver(const WaylandDesktop &desktop, VelmoraRun &run)
{
    return run.start({QStringLiteral("/S")}) && waitForCover(desktop, SoonMilliseconds);
}

bool pauseClearOf(const WaylandDesktop &desktop, VelmoraRun &run, const QList<QPoint> &places)
{
    return run.signal(0) && pauseClearOf(desktop, run.pid(), places);
}

bool pauseClearOf(const WaylandDesktop &desktop, qint64 pid, const QList<QPoint> &places)
{
    // Not 0 nor below, which kill() takes for whole process groups.
    if (pid <= 0)
        return false;
    const QRect layout = desktop.layout();
    const auto clear = [&](const QImage &shot) {
        // The drops' steps and sizes are those of the layout's logical pixels.
        const QImage logical = shot.size() == layout.size()
                ? shot
                : shot.scaled(layout.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return std::all_of(places.begin(), places.end(), [&](QPoint place) {
            return clearOfDrops(logical, place - layout.topLeft());
        });
    };
    return QTest::qWaitFor(
            [&] {
                if (::kill(pid_t(pid), SIGSTOP) != 0 || !waitForStopped(pid, SoonMilliseconds))
                    return false;
                const QImage shot = settledScreenshot(desktop, SoonMilliseconds);
                if (!shot.isNull() && clear(shot))
                    return true;
                // A few ticks on, the drops in the way have moved along.
                ::kill(pid_t(pid), SIGCONT);
                QTest::qWait(SettleMilliseconds);
                return false;
            },
            SoonMilliseconds);
}

bool clickToEnd(const WaylandDesktop &desktop, DesktopUser &user, VelmoraRun &run, QPoint pointer)
{
    if (!pauseClearOf(desktop, run, {pointer}))
        return false;
    const bool clicked = user.click();
    return run.signal(SIGCONT) && clicked && run.waitForExit(SoonMilliseconds);
}

DropSurvey surveySaver(const WaylandDesktop &desktop, DesktopUser &user, VelmoraRun &run,
                       int expected, QPoint pointer, int scale)
{
    constexpr int Attempts = 3;
    // Each screenshot taken while the saver is stopped. A compositor takes each output from the
    // frame it renders next, which on a loaded machine can be ticks apart from the other's: a drop
    // crossing from one output to the other then shows on both, in two places that count as two
    // drops. Stopped, the saver has sent every output the same tick; the shot is taken once two
    // in a row agree, when the compositor has drawn that tick on every output.
    //
    // And at a moment when no drop lies across the edge between two outputs: the software
    // renderer of headless sway takes a drop's picture from its corner where the saver asks for
    // a part further in (the viewport's source is right, its offset ignored), so the output below
    // or to the right of the edge shows the wrong part of a drop that the edge cuts, apart from
    // the rest, where it can count as a drop more.
    constexpr int SeamAttempts = 20;
    const QRect layout = desktop.layout();
    const QList<QRect> seams = seamsBetween(desktop.outputs(), layout.topLeft());
    const auto onASeam = [&](const QImage &shot) {
        if (shot.size() != layout.size())
            return false;
        const QList<QRect> boxes = takeDropCensus(shot, scale).boxes;
        return std::any_of(boxes.begin(), boxes.end(), [&](const QRect &box) {
            return std::any_of(seams.begin(), seams.end(),
                               [&](const QRect &seam) { return seam.intersects(box); });
        });
    };
    const auto stillShot = [&] {
        QImage shot;
        for (int attempt = 0; attempt < SeamAttempts; ++attempt) {
            if (!run.signal(SIGSTOP))
                return QImage();
            shot = waitForStopped(run.pid(), SoonMilliseconds)
                    ? settledScreenshot(desktop, SoonMilliseconds)
                    : QImage();
            if (!run.signal(SIGCONT))
                return QImage();
            if (shot.isNull() || !onASeam(shot))
                break;
            QTest::qWait(SettleMilliseconds);
        }
        return shot;
    };
    return surveyRestarting(
            stillShot, expected, Attempts,
            [&] { return clickToEnd(desktop, user, run, pointer) && startSaver(desktop, run); },
            scale);
}

QString dropMismatch(const DropSurvey &survey, int expected, const QList<QRect> &outputs)
{
    QStringList wrong;
    if (!survey.everyShotTaken() || survey.mostDrops != expected || survey.foreignPixels != 0)
        wrong << QStringLiteral("expected %1: %2").arg(expected).arg(survey.describe());
    for (const QRect &output : outputs) {
        if (std::none_of(survey.dropBoxes.begin(), survey.dropBoxes.end(),
                         [&](const QRect &box) { return output.intersects(box); }))
            wrong << QStringLiteral("no drop on the output at (%1, %2)")
                             .arg(output.x())
                             .arg(output.y());
    }
    if (wrong.isEmpty() && !qEnvironmentVariableIsSet("VELMORA_X11_SCREENSHOTS"))
        return {};
    const QString shot = keepScreenshot(survey.busiestShot,
                                        QStringLiteral("velmora-wayland-%1-drops").arg(expected));
    return wrong.isEmpty()
            ? QString()
            : wrong.join(QStringLiteral("; ")) + QStringLiteral("; busiest shot: ") + shot;
}
