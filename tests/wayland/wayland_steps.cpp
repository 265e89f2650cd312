#include "wayland_steps.h"

#include "deadlines.h"
#include "wayland_desktop.h"
#include "kept_screenshot.h"
#include "velmora_run.h"
#include "desktop_user.h"

#include <QTest>

#include <csignal>

namespace {

// A frame of a loaded headless compositor, and more; after it the compositor has shown all the
// saver had sent.
constexpr int SettleMilliseconds = 50;

// The desktop, with each screenshot taken while the saver is stopped. A compositor takes each
// output from the frame it renders next, which on a loaded machine can be ticks apart from the
// other's: a drop crossing from one output to the other then shows on both. Stopped, the saver has
// sent every output the same tick.
class StillSaver : public Desktop
{
public:
    StillSaver(const WaylandDesktop &desktop, VelmoraRun &run)
        : m_desktop(desktop)
        , m_run(run)
    { }

    QProcessEnvironment programEnvironment() const override
    {
        return m_desktop.programEnvironment();
    }
    QImage screenshot() const override
    {
        if (!m_run.signal(SIGSTOP))
            return {};
        QTest::qWait(SettleMilliseconds);
        const QImage shot = m_desktop.screenshot();
        return m_run.signal(SIGCONT) ? shot : QImage();
    }

private:
    const WaylandDesktop &m_desktop;
    VelmoraRun &m_run;
};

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

bool clickToEnd(DesktopUser &user, VelmoraRun &run)
{
    return user.click() && run.waitForExit(SoonMilliseconds);
}

DropSurvey surveySaver(const WaylandDesktop &desktop, DesktopUser &user, VelmoraRun &run,
                       int expected)
{
    constexpr int Attempts = 3;
    return surveyRestarting(StillSaver(desktop, run), expected, Attempts,
                            [&] { return clickToEnd(user, run) && startSaver(desktop, run); });
}

QString dropMismatch(const DropSurvey &survey, int expected, const QList<QRect> &outputs)
{
    QStringList wrong;
    if (!survey.everyShotTaken() || survey.mostDrops != expected || survey.foreignPixels != 0)
        wrong << QStringLiteral("expected %1: %2").arg(expected).arg(survey.describe());
    const QList<QRect> boxes = takeDropCensus(survey.busiestShot).boxes;
    for (const QRect &output : outputs) {
        if (std::none_of(boxes.begin(), boxes.end(),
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
