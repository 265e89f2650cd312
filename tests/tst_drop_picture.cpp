/*
 * Tests that DropPicture reads an XPM picture and scales it to a list of 0xRRGGBB pixels, row by
 * row from the top. The built-in drop is checked by its size and a few pixels, scaling by a small
 * checkerboard, and broken pictures by their empty result.
 */
#include "drop_picture.h"

#include <QTest>

#include <cstdint>
#include <vector>

namespace {

// Two by two in two colours, each pixel written with two characters.
const char *const Checker[] = {
        "2 2 2 2", "aa c #102030", "bb c #FFFFFF", "aabb", "bbaa",
};
constexpr std::uint32_t A = 0x102030, B = 0xFFFFFF;

} // namespace

class tst_DropPicture : public QObject
{
    Q_OBJECT

private slots:
    void readsTheDropPicture();
    void stretchesByWholePixels_data();
    void stretchesByWholePixels();
    void unreadablePictureGivesNothing();
};

void tst_DropPicture::readsTheDropPicture()
{
    const DropPicture picture;
    QCOMPARE(picture.size(), (Size {25, 22}));
    // The top row's last grey pixels, "53.": the palette's fifth and third greys, then black.
    const std::vector<std::uint32_t> pixels = picture.scaled(picture.size());
    QCOMPARE(pixels.size(), std::size_t {25 * 22});
    QCOMPARE(pixels[22], std::uint32_t {0x292929});
    QCOMPARE(pixels[23], std::uint32_t {0x181818});
    QCOMPARE(pixels[24], std::uint32_t {0});
}

void tst_DropPicture::stretchesByWholePixels_data()
{
    QTest::addColumn<Size>("size");
    QTest::addColumn<std::vector<std::uint32_t>>("pixels");

    QTest::newRow("own size") << Size {2, 2} << std::vector<std::uint32_t> {A, B, B, A};
    QTest::newRow("doubled") << Size {4, 2} << std::vector<std::uint32_t> {A, A, B, B, B, B, A, A};
    // A single row's centre falls on the second source row.
    QTest::newRow("3 by 1") << Size {3, 1} << std::vector<std::uint32_t> {B, A, A};
    // The only pixel's centre falls on 1, 1 in the source, where the lower right pixel begins, so
    // it is A.
    QTest::newRow("1 by 1") << Size {1, 1} << std::vector<std::uint32_t> {A};
    QTest::newRow("none") << Size {0, 3} << std::vector<std::uint32_t> {};
}

void tst_DropPicture::stretchesByWholePixels()
{
    QFETCH(Size, size);
    QFETCH(std::vector<std::uint32_t>, pixels);

    QCOMPARE(DropPicture(Checker).scaled(size), pixels);
}

void tst_DropPicture::unreadablePictureGivesNothing()
{
    // An XPM header gives width, height, colours and characters per pixel. Here the first two are
    // no numbers; in the next picture the row has two pixels where the header promises three.
    const char *const noSize[] = {"x y 1 1", ". c #000000"};
    const char *const shortRow[] = {"3 1 1 1", ". c #FFFFFF", ".."};
    for (const char *const *xpm : {noSize, shortRow}) {
        const DropPicture picture(xpm);
        QCOMPARE(picture.size(), Size {});
        // With no size there is no source pixel to take, so even a 4 by 4 request gives an empty
        // list.
        QVERIFY(picture.scaled({4, 4}).empty());
    }
}

QTEST_APPLESS_MAIN(tst_DropPicture)
#include "tst_drop_picture.moc"
