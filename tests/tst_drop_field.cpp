/*
 * Tests how a DropField places, moves and wraps its drops, mostly with scripted random numbers so
 * that exact positions can be compared. A test builds the field on a random source, calls Scatter
 * to place drops 1 to 10, then Tick to move the active ones left and down. Drops 11 to 15 keep the
 * places they were constructed with until a tick moves them. Positions count 15 to the pixel, so
 * the usual field of 9600 by 7200 is 640 by 480 pixels.
 */
#include "drop_field.h"
#include "scripted_random.h"

#include <QTest>

#include <set>

namespace {

// The number that makes the scatter give exactly value in a field of this extent.
double numberFor(int value, int extent)
{
    // Inverts the scatter, which multiplies by extent - 9, adds 10 and drops the fraction. The
    // half aims at the middle of the value's share, so rounding cannot tip it to a neighbour: 5000
    // in 9600 gives 4990.5 / 9591, which scatters to 5000.5 and is cut to 5000.
    return (value - 10 + 0.5) / (extent - 10 + 1);
}

// Puts drop `number` (1 to 10) at left, top; the other scattered drops go to 10, 10. False when
// the scatter did not put it there.
bool placeDrop(DropField &field, ScriptedRandom &random, int number, int left, int top, int width,
               int height)
{
    // The scatter draws two numbers per drop, top before left, in drop order. Numbers left from an
    // earlier call would shift every pair.
    random.numbers.clear();
    for (int k = 1; k <= 10; ++k) {
        random.numbers << (k == number ? numberFor(top, height) : 0.0);
        random.numbers << (k == number ? numberFor(left, width) : 0.0);
    }
    field.Scatter(width, height);
    return field.drop(number).left == left && field.drop(number).top == top;
}

} // namespace

class tst_DropField : public QObject
{
    Q_OBJECT

private slots:
    void activeRule_data();
    void activeRule();
    void step_data();
    void step();
    void everyDropHasItsOwnSizeAndStep_data();
    void everyDropHasItsOwnSizeAndStep();
    void scatterCoversTheWholeRange();
    void secondScatterLeavesLateDropsAlone();
    void largeFieldKeepsDropsInside();
};

// The count is held between 3 and 15: -5 still runs 3 drops, and 20 runs 15.
void tst_DropField::activeRule_data()
{
    QTest::addColumn<int>("dropCount");
    QTest::addColumn<int>("active");

    QTest::newRow("0") << 0 << 3;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("6") << 6 << 6;
    QTest::newRow("14") << 14 << 14;
    QTest::newRow("15") << 15 << 15;
    QTest::newRow("20") << 20 << 15;
    QTest::newRow("negative") << -5 << 3;
}

void tst_DropField::activeRule()
{
    QFETCH(int, dropCount);
    QFETCH(int, active);
    ScriptedRandom random;
    // A temporary count: the field keeps its own copy.
    DropField field(static_cast<std::int16_t>(dropCount), random);
    field.GivePicture();
    // The script is empty, so drops 1 to 10 all land on 10, 10. Their first step left goes below 0
    // and wraps to 9600, so an active drop's left is sure to change.
    field.Scatter(9600, 7200);
    // Indexed by drop number; slot 0 stays unused.
    std::array<std::int32_t, 16> lefts {};
    for (int k = 1; k <= 15; ++k)
        lefts[k] = field.drop(k).left;
    field.Tick(9600, 7200);

    for (int k = 1; k <= 15; ++k) {
        const bool expected = k <= active;
        QCOMPARE(field.IsActive(k), expected);
        QCOMPARE(field.drop(k).hasPicture, expected);
        QCOMPARE(field.drop(k).visible, expected);
        // An inactive drop is never moved.
        QCOMPARE(field.drop(k).left != lefts[k], expected);
    }
}

void tst_DropField::step_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<QList<QPoint>>("after"); // left, top after each tick

    const int W = 9600, H = 7200;
    // Drop 1 steps 250 left and 510 down. 200 - 250 is below 0, so left becomes W itself, not W -
    // 50.
    QTest::newRow("left wraps to W") << 1 << 200 << 100 << QList<QPoint> {{W, 610}};
    QTest::newRow("left lands on 0, then wraps")
            << 3 << 350 << 100 << QList<QPoint> {{0, 710}, {W, 1320}};
    // Both edges still belong to the field: 6640 + 560 is exactly H and stays, and only the next
    // step, to 7760, starts again at 0.
    QTest::newRow("top lands on H, then wraps")
            << 2 << 5000 << H - 560 << QList<QPoint> {{4700, H}, {4400, 0}};
    // 150 - 200 and 7100 + 460 both leave the field, and each axis wraps by itself.
    QTest::newRow("both wrap at once") << 4 << 150 << H - 100 << QList<QPoint> {{W, 0}};
    QTest::newRow("plain step") << 10 << 5000 << 3000 << QList<QPoint> {{4755, 3515}};
}

void tst_DropField::step()
{
    QFETCH(int, number);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(QList<QPoint>, after);
    const std::int16_t count = 15;
    ScriptedRandom random;
    DropField field(count, random);
    QVERIFY(placeDrop(field, random, number, left, top, 9600, 7200));

    for (const QPoint &expected : after) {
        field.Tick(9600, 7200);
        QCOMPARE(QPoint(field.drop(number).left, field.drop(number).top), expected);
    }
}

void tst_DropField::everyDropHasItsOwnSizeAndStep_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QSize>("size");
    // Drops 1 to 10 are placed at 5000, 3000; the others start where they always do.
    QTest::addColumn<QPoint>("start");
    // Both steps are written as positive numbers: dx is taken off left, dy is added to top.
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");

    const QPoint placed(5000, 3000);
    QTest::newRow("1") << 1 << QSize(255, 210) << placed << 250 << 510;
    QTest::newRow("2") << 2 << QSize(255, 270) << placed << 300 << 560;
    QTest::newRow("3") << 3 << QSize(195, 210) << placed << 350 << 610;
    QTest::newRow("4") << 4 << QSize(255, 315) << placed << 200 << 460;
    QTest::newRow("5") << 5 << QSize(255, 255) << placed << 250 << 510;
    QTest::newRow("6") << 6 << QSize(195, 150) << placed << 275 << 535;
    QTest::newRow("7") << 7 << QSize(255, 255) << placed << 300 << 560;
    QTest::newRow("8") << 8 << QSize(255, 210) << placed << 285 << 545;
    QTest::newRow("9") << 9 << QSize(255, 330) << placed << 260 << 530;
    QTest::newRow("10") << 10 << QSize(315, 210) << placed << 245 << 515;
    QTest::newRow("11") << 11 << QSize(255, 255) << QPoint(2820, 1680) << 250 << 510;
    QTest::newRow("12") << 12 << QSize(255, 255) << QPoint(5340, 1200) << 300 << 560;
    QTest::newRow("13") << 13 << QSize(255, 255) << QPoint(5100, 2760) << 350 << 610;
    QTest::newRow("14") << 14 << QSize(255, 255) << QPoint(4020, 3600) << 200 << 460;
    QTest::newRow("15") << 15 << QSize(255, 255) << QPoint(5520, 4020) << 250 << 510;
}

void tst_DropField::everyDropHasItsOwnSizeAndStep()
{
    QFETCH(int, number);
    QFETCH(QSize, size);
    QFETCH(QPoint, start);
    QFETCH(int, dx);
    QFETCH(int, dy);
    const std::int16_t count = 15;
    ScriptedRandom random;
    DropField field(count, random);
    // Scatter does not place drops 11 to 15, so they are checked from their fixed start.
    if (number <= 10)
        QVERIFY(placeDrop(field, random, number, start.x(), start.y(), 9600, 7200));
    else
        field.Scatter(9600, 7200);
    // Kept as a reference, so the comparison after Tick reads the moved drop.
    const Drop &drop = field.drop(number);
    QCOMPARE(QSize(drop.width, drop.height), size);
    QCOMPARE(QPoint(drop.left, drop.top), start);

    // No start is near an edge: the longest steps are 350 and 610, so nothing wraps here.
    field.Tick(9600, 7200);
    QCOMPARE(QPoint(drop.left, drop.top), start + QPoint(-dx, dy));
}

void tst_DropField::scatterCoversTheWholeRange()
{
    const std::int16_t count = 10;
    ScriptedRandom random;
    DropField field(count, random);
    // Drop 1 gets the lowest numbers, drop 2 the highest: top is drawn before left.
    random.numbers = {0.0, 0.0, 0.999999, 0.999999};
    // 0.999999 * 9591 + 10 is 9600.99, cut to 9600: the highest numbers reach the far edge without
    // passing it. Drops 3 to 10 get the 0 of the used-up script.
    field.Scatter(9600, 7200);
    QCOMPARE(random.seeds, 1);
    QCOMPARE(QPoint(field.drop(1).left, field.drop(1).top), QPoint(10, 10));
    QCOMPARE(QPoint(field.drop(2).left, field.drop(2).top), QPoint(9600, 7200));

    ClockRandomSource clock;
    DropField clocked(count, clock);
    // The runs draw 5000 tops from the 7191 values 10 to 7200, so well over 1000 should differ
    // despite repeats.
    std::set<std::int32_t> tops;
    for (int run = 0; run < 500; ++run) {
        clocked.Scatter(9600, 7200);
        for (int k = 1; k <= 10; ++k) {
            const Drop &d = clocked.drop(k);
            QVERIFY2(d.top >= 10 && d.top <= 7200, qPrintable(QString::number(d.top)));
            QVERIFY2(d.left >= 10 && d.left <= 9600, qPrintable(QString::number(d.left)));
            tops.insert(d.top);
        }
    }
    // Spread over the range, not stuck at one value.
    QVERIFY(tops.size() > 1000);
}

void tst_DropField::secondScatterLeavesLateDropsAlone()
{
    const std::int16_t count = 15;
    ScriptedRandom random;
    DropField field(count, random);
    // Read before any Scatter, so these places come from the constructor alone.
    QCOMPARE(QPoint(field.drop(11).left, field.drop(11).top), QPoint(2820, 1680));
    QCOMPARE(QPoint(field.drop(15).left, field.drop(15).top), QPoint(5520, 4020));

    // Twenty numbers are two for each of the ten scattered drops.
    random.numbers = QList<double>(20, 0.5);
    field.Scatter(9600, 7200);
    // Takes the late drops away from their starting places, so that a scatter which put them back
    // there would show.
    for (int i = 0; i < 3; ++i)
        field.Tick(9600, 7200);
    std::array<QPoint, 16> before;
    for (int k = 1; k <= 15; ++k)
        before[k] = {field.drop(k).left, field.drop(k).top};

    // 0.25 * 9591 + 10 is 2407.75 and 0.25 * 7191 + 10 is 1807.75, cut to 2407 and 1807.
    random.numbers = QList<double>(20, 0.25);
    field.Scatter(9600, 7200);
    for (int k = 1; k <= 15; ++k) {
        const QPoint now(field.drop(k).left, field.drop(k).top);
        if (k <= 10)
            QCOMPARE(now, QPoint(2407, 1807));
        else
            QCOMPARE(now, before[k]);
    }
}

void tst_DropField::largeFieldKeepsDropsInside()
{
    // 3840 x 2160 pixels: far past what 16-bit positions could hold.
    const int W = 3840 * 15, H = 2160 * 15;
    const std::int16_t count = 15;
    ClockRandomSource random;
    DropField field(count, random);
    field.Scatter(W, H);
    bool wrappedLeft = false, wrappedTop = false;
    // The smallest steps, 200 left and 460 down, cross this field in 288 and 71 ticks, so every
    // drop wraps many times on both axes.
    for (int tick = 0; tick < 20000; ++tick) {
        field.Tick(W, H);
        for (int k = 1; k <= 15; ++k) {
            const Drop &d = field.drop(k);
            QVERIFY(d.left >= 0 && d.left <= W);
            QVERIFY(d.top >= 0 && d.top <= H);
            // After a tick, left can be W only by wrapping, because a plain step lowers it. Top
            // can be 0 only by wrapping, because scattered drops start at 10 or below it.
            wrappedLeft = wrappedLeft || d.left == W;
            wrappedTop = wrappedTop || d.top == 0;
        }
    }
    QVERIFY(wrappedLeft);
    QVERIFY(wrappedTop);
}

QTEST_APPLESS_MAIN(tst_DropField)
#include "tst_drop_field.moc"
