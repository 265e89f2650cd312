/*
 * Checks `takeDropCensus` on images painted in memory, where the number of drops and of foreign
 * pixels is known beforehand. The drop picture is scaled to the sizes a real `DropField` uses and
 * to twice those, then painted on black once, apart, overlapping at many offsets, or beside single
 * stray pixels. The X11 tests judge screenshots by the same census, so a miscount here would make
 * their verdicts meaningless.
 */
#include "drop_census.h"

#include "drop_field.h"
#include "random_source.h"

#include <QPainter>
#include <QTest>

namespace {

constexpr int TwipsPerPixel = 15;

// The drop picture as the saver scales it for a sprite.
QImage dropSprite(QSize size)
{
    // Scaling with the defaults ignores the aspect ratio and picks existing pixels without
    // smoothing, so a sprite holds no colour that the picture lacks. Smoothing would blend new
    // shades, which could count as foreign.
    return QImage(QStringLiteral(VELMORA_DROP_PICTURE)).scaled(size);
}

QImage blackScreen()
{
    QImage screen(400, 300, QImage::Format_RGB32);
    screen.fill(Qt::black);
    return screen;
}

void paint(QImage &screen, const QImage &sprite, QPoint at)
{
    QPainter painter(&screen);
    painter.drawImage(at, sprite);
}

} // namespace

class tst_DropCensus : public QObject
{
    Q_OBJECT

private slots:
    void everySpriteCountsAsOneDrop_data();
    void everySpriteCountsAsOneDrop();
    void separateDropsCountApart();
    void overlappingDropsCountOneOrTwo_data();
    void overlappingDropsCountOneOrTwo();
    void foreignPixelsAreFound();
};

void tst_DropCensus::everySpriteCountsAsOneDrop_data()
{
    QTest::addColumn<QSize>("size");
    const std::int16_t dropCount = DropField::DropTotal;
    ClockRandomSource random;
    const DropField field(dropCount, random);
    // Drops are numbered from 1 to DropTotal inclusive, not from 0.
    for (int number = 1; number <= DropField::DropTotal; ++number) {
        const Drop &drop = field.drop(number);
        // Drop sizes are in twips: a drop 255 twips wide becomes 255 / 15 = 17 pixels.
        const QSize size(drop.width / TwipsPerPixel, drop.height / TwipsPerPixel);
        QTest::addRow("drop %d", number) << size;
        QTest::addRow("drop %d doubled", number) << size * 2;
    }
    QTest::newRow("unscaled") << QSize(25, 22);
}

void tst_DropCensus::everySpriteCountsAsOneDrop()
{
    QFETCH(QSize, size);
    QImage screen = blackScreen();
    const QImage sprite = dropSprite(size);
    // A picture that cannot be loaded gives a null image, and scaling keeps it null. Without this
    // check the test would fail later with a puzzling count of no drops.
    QVERIFY(!sprite.isNull());
    paint(screen, sprite, {50, 60});
    const DropCensus census = takeDropCensus(screen);
    QCOMPARE(census.drops, 1);
    QCOMPARE(census.foreignPixels, 0);
}

void tst_DropCensus::separateDropsCountApart()
{
    const QImage sprite = dropSprite({17, 17});
    QImage screen = blackScreen();
    paint(screen, sprite, {10, 10});
    paint(screen, sprite, {200, 100});
    // Overlapping drops merge, which is why one screenshot may show fewer drops than run.
    paint(screen, sprite, {10, 200});
    // Shifted by 8 and 4 pixels, this 17 by 17 sprite shares a 9 by 13 area with the one before,
    // so the four sprites painted make three drops.
    paint(screen, sprite, {18, 204});
    QCOMPARE(takeDropCensus(screen).drops, 3);
    QCOMPARE(takeDropCensus(blackScreen()).drops, 0);
}

void tst_DropCensus::overlappingDropsCountOneOrTwo_data()
{
    QTest::addColumn<QSize>("under");
    QTest::addColumn<QSize>("over");
    QTest::addColumn<int>("scale");
    QTest::newRow("alike") << QSize(17, 17) << QSize(17, 17) << 1;
    QTest::newRow("small under wide") << QSize(13, 10) << QSize(21, 14) << 1;
    QTest::newRow("tall under small") << QSize(17, 22) << QSize(13, 14) << 1;
    QTest::newRow("wide under tall") << QSize(21, 14) << QSize(17, 22) << 1;
    // An output at scale 2 shows them, and the corners that cut them, twice as large.
    QTest::newRow("small under wide, at scale 2") << QSize(26, 20) << QSize(42, 28) << 2;
    QTest::newRow("wide under tall, at scale 2") << QSize(42, 28) << QSize(34, 44) << 2;
}

// A drop drawn over another hides part of it, which must not leave pieces counted apart.
void tst_DropCensus::overlappingDropsCountOneOrTwo()
{
    QFETCH(QSize, under);
    QFETCH(QSize, over);
    QFETCH(int, scale);
    const QImage below = dropSprite(under);
    const QImage above = dropSprite(over);
    const QPoint origin(30, 30);
    // The offsets run from just touching on one side to just touching on the other. For two 17 by
    // 17 sprites that is -17 to 17 both ways, 35 * 35 = 1225 placements. An upper drop 42 wide
    // starts as far left as 30 - 42 = -12, where the image's edge cuts it.
    for (int dy = -over.height(); dy <= under.height(); ++dy) {
        for (int dx = -over.width(); dx <= under.width(); ++dx) {
            QImage screen(160, 160, QImage::Format_RGB32);
            screen.fill(Qt::black);
            paint(screen, below, origin);
            paint(screen, above, origin + QPoint(dx, dy));
            const int drops = takeDropCensus(screen, scale).drops;
            // Two when they stay apart, one when they merge. Three or more would mean a covered
            // drop fell to pieces, and none that both were missed.
            QVERIFY2(drops == 1 || drops == 2,
                     qPrintable(QStringLiteral("%1 drops at offset (%2, %3)")
                                        .arg(drops)
                                        .arg(dx)
                                        .arg(dy)));
        }
    }
}

void tst_DropCensus::foreignPixelsAreFound()
{
    QImage screen = blackScreen();
    paint(screen, dropSprite({17, 17}), {100, 100});
    // One step of blue more than red and green is enough to make a pixel foreign, and so is pure
    // white, although it is a grey.
    screen.setPixel(120, 40, qRgb(8, 8, 9));
    screen.setPixel(300, 250, qRgb(255, 255, 255));
    const DropCensus census = takeDropCensus(screen);
    QCOMPARE(census.foreignPixels, 2);
    QCOMPARE(census.firstForeignPixel, QPoint(120, 40));
    // Each stray pixel lies away from the sprite and also counts as a drop of its own, so one
    // sprite and two pixels make three. A drop count thus means little unless the foreign pixels
    // are checked too.
    QCOMPARE(census.drops, 3);
}

QTEST_GUILESS_MAIN(tst_DropCensus)
#include "tst_drop_census.moc"
