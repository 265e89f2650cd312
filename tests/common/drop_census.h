#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

class Desktop;

// What one screenshot of the saver shows.
struct DropCensus
{
    // Pixels that are not black belong to one drop when they lie within this distance of each
    // other (in both directions): scaling the picture down can cut its thin streak into pieces,
    // and a drop drawn over another cuts that one with its black corners. Six is the least
    // distance that keeps any two overlapping drops from counting as three, at the standard scale;
    // a screenshot of an output at scale 2 shows drops and corners twice as large, and takes
    // twice the distance. Drops closer than this count as one, so a single screenshot may show
    // fewer drops than run.
    static constexpr int ClusterGap = 6;

    int drops = 0;
    // Each drop's bounding rectangle on the screen, in the order found.
    QList<QRect> boxes;
    // Pixels that are neither black nor one of the drop picture's greys.
    int foreignPixels = 0;
    QPoint firstForeignPixel;
};

// `scale`: the drops' size in the shot, as a multiple of the standard one.
DropCensus takeDropCensus(const QImage &screen, int scale = 1);

// A screenshot of a stopped saver once the display has drawn all it was sent: two shots a tick
// apart that are alike. Null when none settled within the time.
QImage settledScreenshot(const Desktop &desktop, int milliseconds);

// Whether no drop can be under the point once the stopped saver, resumed, has run one more tick
// or is two ticks on from the shot (a tick it was part-way through when stopped), at the standard
// scale. Drops step left and down; those that wrap come in at the top and the right edge.
bool clearOfDrops(const QImage &settledShot, QPoint point);

// Censuses of screenshots taken one after another, at least a tick apart, in one or more runs
// of the saver. Drops overlap, sit off-screen for a tick or merge by chance, but not all the
// time: the most drops seen in any shot is how many the saver shows, and no shot may show more.
struct DropSurvey
{
    // Per run, the drops in each shot; -1 for a shot that could not be taken.
    QList<QList<int>> counts;
    int mostDrops = 0;
    int foreignPixels = 0;
    // Where drops stood in any shot: a drop on each output need not come in the busiest one.
    QList<QRect> dropBoxes;
    // The shot with the most drops, and the first with a foreign pixel if any, to look at.
    QImage busiestShot;
    QImage foreignShot;
    // Why a run or a shot failed, if one did.
    QString error;

    bool everyShotTaken() const;
    // Takes in the shots of a further run.
    void add(const DropSurvey &run);
    // For failure messages: the counts and where the foreign pixels were.
    QString describe() const;
};

// One run's survey of `shots` screenshots. Starts at once, so call it as soon as the saver has
// parked the pointer: drops of the same speed that come to cover each other stay so for good,
// but only after a second or so.
constexpr int SurveyShots = 25;
DropSurvey surveyDrops(const Desktop &desktop, int shots = SurveyShots);

// How many drops the saver shows, as far as the screenshots `shoot` takes can tell, starting as
// surveyDrops does.
// Two drops of the same speed can come to cover each other for good, so a run may look a drop
// short however long it is watched. While fewer than `expected` show, `restart` is therefore
// called to end the saver and start it again, for a fresh scatter (false when that failed), up
// to `attempts` runs in all; the last one is left running. Every shot of every run counts:
// mostDrops is the most seen in any one shot, foreignPixels the sum over all of them.
DropSurvey surveyRestarting(const std::function<QImage()> &shoot, int expected, int attempts,
                            const std::function<bool()> &restart, int scale = 1);

// The drop picture's greys (red, green and blue alike), black excluded.
const QList<int> &dropGreys();
