#include "field_layout.h"

#include <QTest>

#include <climits>
#include <optional>
#include <vector>

Q_DECLARE_METATYPE(Rect)
Q_DECLARE_METATYPE(std::optional<Rect>)

namespace {

// The layout of the tests' two outputs of different sizes, side by side, as wlroots reports it;
// the wide one may be scaled.
FieldLayout sideBySide(int wideScale = 1)
{
    return FieldLayout({{{0, 0, 1280, 800}, wideScale}, {{1280, 0, 800, 600}, 1}});
}

} // namespace

class tst_FieldLayout : public QObject
{
    Q_OBJECT

private slots:
    void fieldSpansEveryOutput_data();
    void fieldSpansEveryOutput();
    void pointsAndDropsMeetOnTheOutputs_data();
    void pointsAndDropsMeetOnTheOutputs();
};

void tst_FieldLayout::fieldSpansEveryOutput_data()
{
    QTest::addColumn<std::vector<OutputPlace>>("outputs");
    QTest::addColumn<Size>("size");
    QTest::addColumn<Rect>("lastOutput");
    QTest::addColumn<double>("twipsPerPixel");

    QTest::newRow("side by side") << std::vector<OutputPlace> {{{0, 0, 1280, 800}, 1},
                                                               {{1280, 0, 800, 600}, 1}}
                                  << Size {2080, 800} << Rect {1280, 0, 800, 600} << 15.0;
    // The layout's corner is the field's origin, wherever the compositor puts it.
    QTest::newRow("left of and above 0,0")
            << std::vector<OutputPlace> {{{0, 0, 1280, 800}, 1}, {{-800, -100, 800, 600}, 1}}
            << Size {2080, 900} << Rect {0, 0, 800, 600} << 15.0;
    QTest::newRow("one output, scale 2") << std::vector<OutputPlace> {{{0, 0, 1920, 1080}, 2}}
                                         << Size {3840, 2160} << Rect {0, 0, 3840, 2160} << 7.5;
    // Field pixels are the densest output's: the other shows the drops at the same logical size.
    QTest::newRow("scale 2 beside scale 1")
            << std::vector<OutputPlace> {{{0, 0, 1280, 800}, 2}, {{1280, 0, 800, 600}, 1}}
            << Size {4160, 1600} << Rect {2560, 0, 1600, 1200} << 7.5;
    QTest::newRow("scale 3") << std::vector<OutputPlace> {{{0, 0, 1280, 720}, 3}}
                             << Size {3840, 2160} << Rect {0, 0, 3840, 2160} << 5.0;
    // A stretch of the layout that no output reaches takes no room: else the drops would spend
    // minutes crossing it, and out of sight even after the output came back.
    QTest::newRow("far apart") << std::vector<OutputPlace> {{{0, 0, 1280, 800}, 1},
                                                            {{100000, 0, 800, 600}, 1}}
                               << Size {2080, 800} << Rect {1280, 0, 800, 600} << 15.0;
    QTest::newRow("far apart both ways")
            << std::vector<OutputPlace> {{{0, 0, 800, 600}, 1}, {{-5000, 9000, 800, 600}, 1}}
            << Size {1600, 1200} << Rect {0, 600, 800, 600} << 15.0;
    QTest::newRow("far apart at scale 3")
            << std::vector<OutputPlace> {{{0, 0, 1280, 720}, 3}, {{700000000, 0, 1280, 720}, 1}}
            << Size {7680, 2160} << Rect {3840, 0, 3840, 2160} << 5.0;
    QTest::newRow("at the end of the coordinates")
            << std::vector<OutputPlace> {{{INT32_MIN, INT32_MIN, 800, 600}, 2},
                                         {{INT32_MAX - 100, INT32_MAX - 100, 1000, 1000}, 1}}
            << Size {3600, 3200} << Rect {1600, 1200, 2000, 2000} << 7.5;
    // Mirrored outputs show the same part of the field.
    QTest::newRow("one on the other")
            << std::vector<OutputPlace> {{{0, 0, 1280, 800}, 1}, {{0, 0, 1280, 800}, 1}}
            << Size {1280, 800} << Rect {0, 0, 1280, 800} << 15.0;
}

void tst_FieldLayout::fieldSpansEveryOutput()
{
    QFETCH(std::vector<OutputPlace>, outputs);
    QFETCH(Size, size);
    QFETCH(Rect, lastOutput);
    QFETCH(double, twipsPerPixel);

    const std::vector<OutputPlace> places = outputs;
    const int last = static_cast<int>(outputs.size()) - 1;
    const FieldLayout layout(std::move(outputs));
    QCOMPARE(layout.size(), size);
    QCOMPARE(layout.outputRect(last), lastOutput);
    QCOMPARE(layout.twipsPerPixel(), (TwipsPerPixel {twipsPerPixel, twipsPerPixel}));
    // Each output's corner is where its part of the field begins, and that part is all on it.
    for (int output = 0; output <= last; ++output) {
        const Rect place = layout.outputRect(output);
        const Size logical = places[output].logical.size();
        QCOMPARE(layout.toField(output, 0, 0), (Point {place.left, place.top}));
        QCOMPARE(layout.onOutput(output, place),
                 (std::optional<Rect> {{0, 0, logical.width, logical.height}}));
    }
}

void tst_FieldLayout::pointsAndDropsMeetOnTheOutputs_data()
{
    QTest::addColumn<int>("wideScale");
    QTest::addColumn<Rect>("drop");
    QTest::addColumn<std::optional<Rect>>("onWide");
    QTest::addColumn<std::optional<Rect>>("onNarrow");

    QTest::newRow("on the wide one")
            << 1 << Rect {100, 200, 17, 14} << std::optional<Rect> {{100, 200, 17, 14}}
            << std::optional<Rect> {};
    QTest::newRow("on the narrow one") << 1 << Rect {1300, 10, 17, 14} << std::optional<Rect> {}
                                       << std::optional<Rect> {{20, 10, 17, 14}};
    // Crossing: on each, reaching past the edge that the compositor cuts it at.
    QTest::newRow("across the border")
            << 1 << Rect {1270, 10, 17, 14} << std::optional<Rect> {{1270, 10, 17, 14}}
            << std::optional<Rect> {{-10, 10, 17, 14}};
    QTest::newRow("touching the border from the left")
            << 1 << Rect {1263, 10, 17, 14} << std::optional<Rect> {{1263, 10, 17, 14}}
            << std::optional<Rect> {};
    QTest::newRow("touching the border from the right")
            << 1 << Rect {1280, 10, 17, 14} << std::optional<Rect> {}
            << std::optional<Rect> {{0, 10, 17, 14}};
    // Below the narrow output lies no output at all.
    QTest::newRow("in the gap") << 1 << Rect {1400, 700, 17, 14} << std::optional<Rect> {}
                                << std::optional<Rect> {};
    // Less than a logical pixel still shows: a compositor refuses a surface of no size.
    QTest::newRow("one field pixel at scale 3")
            << 3 << Rect {3, 3, 1, 1} << std::optional<Rect> {{1, 1, 1, 1}}
            << std::optional<Rect> {};
    QTest::newRow("wide one at scale 2")
            << 2 << Rect {2550, 100, 34, 28} << std::optional<Rect> {{1275, 50, 17, 14}}
            << std::optional<Rect> {{-5, 50, 17, 14}};
}

void tst_FieldLayout::pointsAndDropsMeetOnTheOutputs()
{
    QFETCH(int, wideScale);
    QFETCH(Rect, drop);
    QFETCH(std::optional<Rect>, onWide);
    QFETCH(std::optional<Rect>, onNarrow);

    const FieldLayout layout = sideBySide(wideScale);
    QCOMPARE(layout.onOutput(0, drop), onWide);
    QCOMPARE(layout.onOutput(1, drop), onNarrow);
    // A point where the drop is shown is the field point of its corner, on either output.
    if (onWide)
        QCOMPARE(layout.toField(0, onWide->left, onWide->top), (Point {drop.left, drop.top}));
    if (onNarrow)
        QCOMPARE(layout.toField(1, onNarrow->left, onNarrow->top), (Point {drop.left, drop.top}));
}

QTEST_APPLESS_MAIN(tst_FieldLayout)
#include "tst_field_layout.moc"
