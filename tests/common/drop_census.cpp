/*
 * Counts the drops in screenshots of the saver by grouping lit pixels that lie close together, and
 * gathers such counts over many shots and restarts. takeDropCensus counts one picture; surveyShots
 * feeds it shots taken at least a tick apart, and surveyRestarting repeats that after a restart
 * while too few drops have shown, merging the runs through DropSurvey::add. For a stopped saver,
 * settledScreenshot waits until the picture no longer changes, and clearOfDrops judges from a
 * census of it whether a point will stay free of drops.
 */
#include "drop_census.h"

#include "desktop.h"

#include <QBitArray>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <vector>

namespace {

// A tick of the saver's timer; shots closer together would mostly repeat each other.
constexpr int ShotSpacingMilliseconds = 20;

// The channels must be equal before the look-up, so (8, 0, 0) is foreign although 8 is a drop's
// grey.
bool isDropGrey(QRgb pixel)
{
    const int grey = qRed(pixel);
    return qGreen(pixel) == grey && qBlue(pixel) == grey && dropGreys().contains(grey);
}

// The most a drop moves in a tick, in pixels at the standard scale, and its largest size.
constexpr int MostStepLeft = 24;
constexpr int MostStepDown = 41;
constexpr int MostDropWidth = 21;
constexpr int MostDropHeight = 22;
// The drops can thus move up to 2 * 24 = 48 pixels left and 2 * 41 = 82 down from where the shot
// shows them.
constexpr int TicksAhead = 2;

} // namespace

QImage settledScreenshot(const Desktop &desktop, int milliseconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QImage last = desktop.screenshot();
    // A failed shot ends the loop as running out of time does, and both give the null image.
    while (!last.isNull() && elapsed.elapsed() < milliseconds) {
        QThread::msleep(ShotSpacingMilliseconds);
        QImage shot = desktop.screenshot();
        // Compared with the shot just before, not with the first, so a picture that still changed
        // early on can settle later.
        if (shot == last)
            return shot;
        last = std::move(shot);
    }
    return {};
}

bool clearOfDrops(const QImage &settledShot, QPoint point)
{
    const QRect screen = settledShot.rect();
    // Leaves out the edges where a wrapped drop, unseen in the shot, may come in: 2 * 41 + 22 =
    // 104 rows at the top and 2 * 24 + 21 = 69 columns at the right. On 1280 x 800 that leaves x
    // from 0 to 1210 and y from 104 to 799.
    const QRect wrappingIn = screen.adjusted(0, TicksAhead * MostStepDown + MostDropHeight,
                                             -(TicksAhead * MostStepLeft + MostDropWidth), 0);
    if (!wrappingIn.contains(point))
        return false;
    const DropCensus census = takeDropCensus(settledShot);
    // Each box is stretched over its drop's whole possible path. One over x 100 to 120 and y 200
    // to 221 rules out x 51 to 121 and y 199 to 304.
    return std::none_of(census.boxes.begin(), census.boxes.end(), [&](const QRect &box) {
        // A pixel round the box too, for a picture's black border.
        return box.adjusted(-TicksAhead * MostStepLeft - 1, -1, 1, TicksAhead * MostStepDown + 1)
                .contains(point);
    });
}

const QList<int> &dropGreys()
{
    static const QList<int> greys {8, 16, 24, 33, 41, 49, 57, 78, 90, 99, 107, 115, 139, 165, 177};
    return greys;
}

DropCensus takeDropCensus(const QImage &screen, int scale)
{
    DropCensus census;
    const int gap = DropCensus::ClusterGap * scale;
    // One known format lets the mask in `lit` leave out the alpha byte whatever format the
    // screenshot came in.
    const QImage image = screen.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    auto lit = [&](int x, int y) { return (image.pixel(x, y) & 0xffffff) != 0; };
    QBitArray seen(width * height);
    // A stack of its own instead of recursion, so that a large lit area cannot exhaust the call
    // stack.
    std::vector<QPoint> pending;

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!lit(x, y) || seen.testBit(y * width + x))
                continue;
            ++census.drops;
            QRect box(x, y, 1, 1);
            // Pixels are marked when queued, not when taken out, so none is queued twice or
            // counted twice as foreign.
            seen.setBit(y * width + x);
            pending.push_back({x, y});
            while (!pending.empty()) {
                const QPoint p = pending.back();
                pending.pop_back();
                box |= QRect(p, QSize(1, 1));
                const QRgb pixel = image.pixel(p);
                // The first foreign pixel is the first in the order of this fill, which need not
                // be the topmost one.
                if (!isDropGrey(pixel) && census.foreignPixels++ == 0)
                    census.firstForeignPixel = p;
                // The search square is cut off at the picture's edges. With a gap of 6, lit pixels
                // at x 10 and 16 of a row join directly; 10 and 17 need another between them.
                for (int ny = qMax(0, p.y() - gap); ny <= qMin(height - 1, p.y() + gap); ++ny) {
                    for (int nx = qMax(0, p.x() - gap); nx <= qMin(width - 1, p.x() + gap); ++nx) {
                        if (lit(nx, ny) && !seen.testBit(ny * width + nx)) {
                            seen.setBit(ny * width + nx);
                            pending.push_back({nx, ny});
                        }
                    }
                }
            }
            census.boxes.append(box);
        }
    }
    return census;
}

namespace {

DropSurvey surveyShots(const std::function<QImage()> &shoot, int shots, int scale = 1)
{
    DropSurvey survey;
    QList<int> &counts = survey.counts.emplace_back();
    QElapsedTimer sinceShot;
    for (int shot = 0; shot < shots; ++shot) {
        if (shot > 0) {
            // Measured from the start of the last shot: one that took 15 ms is followed by a wait
            // of 5, one that took 20 or more by none.
            const qint64 wait = ShotSpacingMilliseconds - sinceShot.elapsed();
            if (wait > 0)
                QThread::msleep(wait);
        }
        sinceShot.start();
        const QImage screen = shoot();
        if (screen.isNull()) {
            // The -1 keeps the failed shot's place in the list, and the later shots are still
            // taken.
            counts.append(-1);
            survey.error = QStringLiteral("a screenshot failed");
            continue;
        }
        const DropCensus census = takeDropCensus(screen, scale);
        counts.append(census.drops);
        survey.dropBoxes += census.boxes;
        // The null check keeps the first picture taken even when it shows no drop; on a tie the
        // earlier shot stays.
        if (census.drops > survey.mostDrops || survey.busiestShot.isNull()) {
            survey.mostDrops = qMax(survey.mostDrops, census.drops);
            survey.busiestShot = screen;
        }
        if (census.foreignPixels > 0 && survey.foreignPixels == 0)
            survey.foreignShot = screen;
        survey.foreignPixels += census.foreignPixels;
    }
    return survey;
}

} // namespace

DropSurvey surveyDrops(const Desktop &desktop, int shots)
{
    return surveyShots([&] { return desktop.screenshot(); }, shots);
}

DropSurvey surveyRestarting(const std::function<QImage()> &shoot, int expected, int attempts,
                            const std::function<bool()> &restart, int scale)
{
    DropSurvey survey = surveyShots(shoot, SurveyShots, scale);
    // The first run counts as an attempt, so with `attempts` at 1 `restart` is never called.
    for (int attempt = 1; attempt < attempts && survey.mostDrops < expected; ++attempt) {
        if (!restart()) {
            survey.error = QStringLiteral("the saver did not start again");
            break;
        }
        survey.add(surveyShots(shoot, SurveyShots, scale));
    }
    return survey;
}

// A failed restart sets the error too, and a survey without a run is not complete either.
bool DropSurvey::everyShotTaken() const
{
    return error.isEmpty() && !counts.isEmpty();
}

void DropSurvey::add(const DropSurvey &run)
{
    counts += run.counts;
    dropBoxes += run.dropBoxes;
    if (run.mostDrops > mostDrops || busiestShot.isNull()) {
        mostDrops = qMax(mostDrops, run.mostDrops);
        busiestShot = run.busiestShot;
    }
    // Must come before the sum below, since a total of 0 is what tells that no foreign shot is
    // held yet.
    if (foreignPixels == 0)
        foreignShot = run.foreignShot;
    foreignPixels += run.foreignPixels;
    if (error.isEmpty())
        error = run.error;
}

QString DropSurvey::describe() const
{
    QStringList runs;
    for (const QList<int> &run : counts) {
        QStringList shots;
        for (int count : run)
            shots.append(count < 0 ? QStringLiteral("none") : QString::number(count));
        runs.append(shots.join(QStringLiteral(", ")));
    }
    QString text = QStringLiteral("drops per shot: ") + runs.join(QStringLiteral("; next run: "));
    if (!error.isEmpty())
        text += QStringLiteral("; ") + error;
    if (foreignPixels > 0) {
        // The survey keeps the picture but not the pixel's place, so a new census finds it.
        const DropCensus census = takeDropCensus(foreignShot);
        text += QStringLiteral("; %1 foreign pixels, the first at (%2, %3) is #%4")
                        .arg(foreignPixels)
                        .arg(census.firstForeignPixel.x())
                        .arg(census.firstForeignPixel.y())
                        .arg(foreignShot.pixel(census.firstForeignPixel) & 0xffffff, 6, 16,
                             QLatin1Char('0'));
    }
    return text;
}
