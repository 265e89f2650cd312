#include "wayland_steps.h"

#include "deadlines.h"
#include "headless_sway.h"
#include "kept_screenshot.h"
#include "velmora_run.h"
#include "wayland_user.h"

#include <QTest>

#include <csignal>

namespace {

// A frame of a loaded headless sway, and more; after it the compositor has shown all the saver
// had sent.
constexpr int SettleMilliseconds = 50;

// The sway desktop, with each screenshot taken while the saver is stopped. grim takes each output
// from the frame it renders next, which on a loaded machine can be ticks apart from the other's:
// a drop crossing from one output to the other then shows on both. Stopped, the saver has sent
// every output the same tick.
class StillSaver : public Desktop
{
public:
    StillSaver(const HeadlessSway &sway, VelmoraRun &run)
        : m_sway(sway)
        , m_run(run)
    { }

    QProcessEnvironment programEnvironment() const override { return m_sway.programEnvironment(); }
    QImage screenshot() const override
    {
        if (!m_run.signal(SIGSTOP))
            return {};
        QTest::qWait(SettleMilliseconds);
        const QImage shot = m_sway.screenshot();
        return m_run.signal(SIGCONT) ? shot : QImage();
    }

private:
    const HeadlessSway &m_sway;
    VelmoraRun &m_run;
};

} // namespace

bool waitForCover(const HeadlessSway &sway, int milliseconds)
{
    return QTest::qWaitFor(
            [&] {
                const QImage shot = sway.screenshot();
                return !shot.isNull() && shot.size() == sway.pictureSize()
                        && takeDropCensus(shot).foreignPixels == 0;
            },
            milliseconds);
}

bool startSaver(const HeadlessSway &sway, VelmoraRun &run)
{
    return run.start({QStringLiteral("/S")}) && waitForCover(sway, SoonMilliseconds);
}

bool clickToEnd(WaylandUser &user, VelmoraRun &run)
{
    return user.click() && run.waitForExit(SoonMilliseconds);
}

DropSurvey surveySaver(const HeadlessSway &sway, WaylandUser &user, VelmoraRun &run, int expected)
{
    constexpr int Attempts = 3;
    return surveyRestarting(StillSaver(sway, run), expected, Attempts,
                            [&] { return clickToEnd(user, run) && startSaver(sway, run); });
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
