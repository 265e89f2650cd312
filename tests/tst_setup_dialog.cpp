/*
 * Drives the setup dialog through a whole program run on the fake platform, with real Qt events on
 * its controls. A test writes a settings file if it needs one, starts a SetupRun, works the slider
 * or a button, and then looks at the label, the platform's records and the file. The file must be
 * written before the start, as the dialog shows what was loaded then. One test builds the dialog's
 * logic without a program, to check its geometry at two screen scales.
 */
#include "exit_status.h"
#include "fake_platform.h"
#include "program.h"
#include "saver_window.h"
#include "settings_file.h"
#include "setup_dialog.h"
#include "start_up.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>

namespace {

const Point UserPointer {321, 123};

// A hand-edited file: only line 2 matters to the reader, and Cancel must keep every byte.
QByteArray settingsHolding(const QByteArray &secondLine)
{
    return "[Velmora]\r\n" + secondLine + "\r\nkept as it is\r\n\r\nno newline at the end";
}

// "/c:512" on the fake platform, whose program folder is empty until a test writes to it.
struct SetupRun
{
    // The program member exists already when this body runs, but it is not started, so the pointer
    // is in place before start uses it.
    SetupRun() { platform.pointer = UserPointer; }

    // Also waits until the window is on screen, which the clicks and the grabbed image rely on.
    // The dialog accessors below may be used only after this has returned true.
    bool start()
    {
        if (!program.Start(planStartUp("/c:512", "")) || !program.setupDialog())
            return false;
        return QTest::qWaitForWindowExposed(&dialog());
    }

    // Found as the next run would find it: the platform may not be asked once the run has ended.
    QString settingsPath() const
    {
        FakePlatform next;
        next.directory = platform.directory;
        return QString::fromStdString(settingsFilePath(next));
    }
    bool writeSettings(const QByteArray &contents) const
    {
        QFile file(settingsPath());
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    }
    QByteArray settingsBytes() const
    {
        // A missing file and an empty one look alike here; a test that cares has to ask whether
        // the file exists.
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::int16_t savedCount() const
    {
        // Reads through a fresh platform, as a later run would, and so proves what is in the file,
        // not what the finished program remembers.
        FakePlatform next;
        next.directory = platform.directory;
        return ReadSettings(next);
    }

    // frmConfig's window, as the Qt front end shows it.
    QtSetupView &dialog() const { return *platform.setupView; }
    // Looks a control up by type and object name and gives null if there is none. The tests use
    // the result unchecked, so a renamed control ends in a crash, not a failed comparison.
    template<typename Control> Control *control(const QString &name) const
    {
        return dialog().findChild<Control *>(name);
    }
    QScrollBar *hScroll1() const { return control<QScrollBar>(QStringLiteral("HScroll1")); }
    QLabel *label3() const { return control<QLabel>(QStringLiteral("Label3")); }
    QPushButton *command1(int index) const
    {
        // The index is part of the object name, as in "Command1(0)". Button 0 cancels and button 1
        // saves.
        return control<QPushButton>(QStringLiteral("Command1(%1)").arg(index));
    }

    // Must stay declared before the program, which is built with a reference to it and has to be
    // destroyed first.
    FakePlatform platform;
    Program program {platform};
};

// Asks the style where a part of the scroll bar lies, so that clicks land on it whatever style is
// in use. The option is filled by hand because the bar's own function for this is protected.
QPoint partCentre(const QScrollBar &bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    if (bar.orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    // The position decides where the thumb lies, and with it the extent of the trough on either
    // side.
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.subControls = QStyle::SC_All;
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, part, &bar).center();
}

// An arrow or a key moves by one step, a click in the trough beside the thumb by a page.
enum class SliderInput { RightArrow, LeftArrow, RightTrough, LeftTrough, RightKey, LeftKey };
// The first three leave the file alone, the last two save.
enum class Ending { CancelClick, AltC, CloseRequest, SaveClick, AltX };

} // namespace

class tst_SetupDialog : public QObject
{
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void slider_data();
    void slider();
    void dragMovesTheCountOnlyOnRelease();
    void ending_data();
    void ending();
    void failedSaveKeepsTheDialogOpen();
    void geometryFollowsTheScale_data();
    void geometryFollowsTheScale();
    void looksRight();
};

void tst_SetupDialog::load_data()
{
    QTest::addColumn<QByteArray>("file");
    // The count in the program's state and the one on show are separate columns, since the slider
    // covers just 3 to 15 while the file may hold any number.
    QTest::addColumn<int>("dropCount");
    QTest::addColumn<int>("shown");

    QTest::newRow("first run") << QByteArray() << 10 << 10;
    QTest::newRow("saved 4") << settingsHolding("4") << 4 << 4;
    // The state keeps the 20 from the file while the slider stops at 15; in the next row 0 stays 0
    // and shows as 3.
    QTest::newRow("hand-edited 20") << settingsHolding("20") << 20 << 15;
    QTest::newRow("no count") << QByteArray("[Velmora]\r\n") << 0 << 3;
}

void tst_SetupDialog::load()
{
    QFETCH(QByteArray, file);
    QFETCH(int, dropCount);
    QFETCH(int, shown);

    SetupRun run;
    // The first run has no file at all, and the end of the test checks that loading did not create
    // one.
    if (!file.isEmpty())
        QVERIFY(run.writeSettings(file));
    QVERIFY(run.start());

    QCOMPARE(run.program.state().DropCount, dropCount);
    QVERIFY(run.program.state().SetupMode);
    QCOMPARE(run.hScroll1()->value(), shown);
    QCOMPARE(run.label3()->text(), QString::number(shown));
    QCOMPARE(run.control<QLabel>(QStringLiteral("Label1"))->text(),
             QStringLiteral("Velmora by:\nThe Velmora developers\n"));
    QCOMPARE(run.dialog().objectName(), QStringLiteral("frmConfig"));
    QCOMPARE(run.dialog().windowTitle(), QStringLiteral("Velmora Setup"));
    QCOMPARE(run.dialog().windowIcon().availableSizes(), QList<QSize> {QSize(32, 32)});

    // Form1 exists but stays hidden and still, and nobody touched the pointer or the file.
    QVERIFY(run.program.saverWindow());
    const FakeSaverView *form1 = run.platform.saverView;
    // Three tick lengths are enough for a running timer to have shown itself.
    QTest::qWait(3 * Form1::TickMilliseconds);
    QVERIFY(!form1->visible);
    QVERIFY(!form1->timerActive());
    QVERIFY(run.platform.pointerMoves.isEmpty());
    QCOMPARE(run.settingsBytes(), file);
    // The bytes alone could not tell a missing file from an empty one that the dialog had made.
    QCOMPARE(QFile::exists(run.settingsPath()), !file.isEmpty());
    QVERIFY(run.platform.endedWith.isEmpty());
}

void tst_SetupDialog::slider_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<SliderInput>("input");
    QTest::addColumn<int>("after");

    QTest::newRow("right arrow") << 10 << SliderInput::RightArrow << 11;
    QTest::newRow("left arrow") << 10 << SliderInput::LeftArrow << 9;
    QTest::newRow("right arrow at 15") << 15 << SliderInput::RightArrow << 15;
    QTest::newRow("left arrow at 3") << 3 << SliderInput::LeftArrow << 3;
    // A page is two steps, so 10 becomes 12. Near an end the move is cut short: 14 goes to 15 and
    // 4 to 3.
    QTest::newRow("right trough") << 10 << SliderInput::RightTrough << 12;
    QTest::newRow("left trough") << 10 << SliderInput::LeftTrough << 8;
    QTest::newRow("right trough from 14") << 14 << SliderInput::RightTrough << 15;
    QTest::newRow("left trough from 4") << 4 << SliderInput::LeftTrough << 3;
    QTest::newRow("right key") << 10 << SliderInput::RightKey << 11;
    QTest::newRow("left key") << 10 << SliderInput::LeftKey << 9;
    QTest::newRow("right key at 15") << 15 << SliderInput::RightKey << 15;
}

void tst_SetupDialog::slider()
{
    QFETCH(int, before);
    QFETCH(SliderInput, input);
    QFETCH(int, after);

    SetupRun run;
    // The starting value comes in through the file, the way a user's would, and not by setting the
    // slider directly.
    QVERIFY(run.writeSettings(settingsHolding(QByteArray::number(before))));
    QVERIFY(run.start());
    QScrollBar &bar = *run.hScroll1();
    QCOMPARE(bar.value(), before);

    switch (input) {
    case SliderInput::RightArrow:
        QTest::mouseClick(&bar, Qt::LeftButton, {}, partCentre(bar, QStyle::SC_ScrollBarAddLine));
        break;
    case SliderInput::LeftArrow:
        QTest::mouseClick(&bar, Qt::LeftButton, {}, partCentre(bar, QStyle::SC_ScrollBarSubLine));
        break;
    case SliderInput::RightTrough:
        QTest::mouseClick(&bar, Qt::LeftButton, {}, partCentre(bar, QStyle::SC_ScrollBarAddPage));
        break;
    case SliderInput::LeftTrough:
        QTest::mouseClick(&bar, Qt::LeftButton, {}, partCentre(bar, QStyle::SC_ScrollBarSubPage));
        break;
    case SliderInput::RightKey:
    case SliderInput::LeftKey:
        // The slider has the focus when the dialog opens.
        run.dialog().activateWindow();
        // Keys need an active window; the check after it makes sure that the slider has the focus
        // without being given it here.
        QVERIFY(QTest::qWaitForWindowActive(&run.dialog()));
        QCOMPARE(run.dialog().focusWidget(), &bar);
        QTest::keyClick(&bar, input == SliderInput::RightKey ? Qt::Key_Right : Qt::Key_Left);
        break;
    }
    QCOMPARE(bar.value(), after);
    QCOMPARE(run.label3()->text(), QString::number(after));
    // Moving the slider must not end the program.
    QVERIFY(run.platform.endedWith.isEmpty());
}

void tst_SetupDialog::dragMovesTheCountOnlyOnRelease()
{
    SetupRun run;
    QVERIFY(run.start());
    QScrollBar &bar = *run.hScroll1();
    const QPoint thumb = partCentre(bar, QStyle::SC_ScrollBarSlider);
    // A quarter of the bar's width is used as a distance that moves the thumb without tying the
    // test to one style's sizes.
    const QPoint further = thumb + QPoint(bar.width() / 4, 0);

    QTest::mousePress(&bar, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(&bar, further);
    // During the drag the thumb's position has moved on while the label still shows the old count;
    // the value follows on release.
    QVERIFY(bar.sliderPosition() > 10);
    QCOMPARE(run.label3()->text(), QStringLiteral("10"));

    QTest::mouseRelease(&bar, Qt::LeftButton, {}, further);
    // The exact value depends on the style's measurements, so the test asks that it grew and that
    // the label agrees.
    QVERIFY(bar.value() > 10);
    QCOMPARE(run.label3()->text(), QString::number(bar.value()));
}

void tst_SetupDialog::ending_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("saves");

    QTest::newRow("Cancel clicked") << Ending::CancelClick << false;
    QTest::newRow("Alt+C") << Ending::AltC << false;
    QTest::newRow("close request") << Ending::CloseRequest << false;
    QTest::newRow("Save clicked") << Ending::SaveClick << true;
    QTest::newRow("Alt+X") << Ending::AltX << true;
}

void tst_SetupDialog::ending()
{
    QFETCH(Ending, ending);
    QFETCH(bool, saves);

    SetupRun run;
    // The blanks around the 4 matter: a Cancel that wrote the old count back in the program's own
    // form would change these bytes.
    const QByteArray before = settingsHolding(" 4 ");
    QVERIFY(run.writeSettings(before));
    QVERIFY(run.start());
    // Gives every ending an unsaved change to keep or to drop.
    run.hScroll1()->setValue(12);

    switch (ending) {
    case Ending::CancelClick:
        QTest::mouseClick(run.command1(0), Qt::LeftButton);
        break;
    case Ending::SaveClick:
        QTest::mouseClick(run.command1(1), Qt::LeftButton);
        break;
    case Ending::AltC:
    case Ending::AltX:
        run.dialog().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&run.dialog()));
        // The key goes to the dialog and not to a button, so the access key itself has to find its
        // button.
        QTest::keyClick(&run.dialog(), ending == Ending::AltC ? Qt::Key_C : Qt::Key_X,
                        Qt::AltModifier);
        break;
    case Ending::CloseRequest:
        run.dialog().close();
        break;
    }

    // An access key presses its button for a moment before it clicks.
    QTRY_COMPARE(run.platform.endedWith, QList<int> {ExitNormal});
    QVERIFY(!run.dialog().isVisible());
    QVERIFY(!run.platform.saverView->timerActive());
    QVERIFY(run.platform.pointerMoves.isEmpty());
    QVERIFY(run.platform.messages.isEmpty());
    if (saves) {
        QCOMPARE(run.savedCount(), std::int16_t(12));
        // One save turns the wait pointer on and off once; the endings without a save must not
        // touch it.
        QCOMPARE(run.platform.waitPointerChanges, (QList<bool> {true, false}));
    } else {
        QCOMPARE(run.settingsBytes(), before);
        QVERIFY(run.platform.waitPointerChanges.isEmpty());
    }
}

void tst_SetupDialog::failedSaveKeepsTheDialogOpen()
{
    SetupRun run;
    QVERIFY(run.start());
    // A directory where the file should be: nothing can be written there.
    QVERIFY(QDir().mkdir(run.settingsPath()));
    run.hScroll1()->setValue(12);

    // The failed save must be told once, leave the program running and keep the 12 on the slider.
    QTest::mouseClick(run.command1(1), Qt::LeftButton);
    QCOMPARE(run.platform.messages.size(), 1);
    QVERIFY(run.platform.endedWith.isEmpty());
    QVERIFY(run.dialog().isVisible());
    QCOMPARE(run.hScroll1()->value(), 12);
    QVERIFY(!run.platform.waitPointerChanges.isEmpty());
    // Whatever the failed save did with the wait pointer, it must be off at the end, as the dialog
    // is still in use.
    QCOMPARE(run.platform.waitPointerChanges.last(), false);

    // Once the cause is gone, the same dialog saves what the user chose.
    QVERIFY(QDir().rmdir(run.settingsPath()));
    QTest::mouseClick(run.command1(1), Qt::LeftButton);
    // A single normal end in the list also shows that the failed attempt before it had not ended
    // anything.
    QCOMPARE(run.platform.endedWith, QList<int> {ExitNormal});
    QCOMPARE(run.savedCount(), std::int16_t(12));
}

void tst_SetupDialog::geometryFollowsTheScale_data()
{
    QTest::addColumn<QSizeF>("twipsPerPixel");
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("label3");
    QTest::addColumn<QRect>("save");

    QTest::newRow("96 dpi") << QSizeF(15, 15) << QRect(73, 105, 491, 225) << QRect(88, 140, 137, 25)
                            << QRect(172, 176, 129, 45);
    // Twelve twips to a pixel instead of 15 stretch the horizontal values by 1.25 and leave the
    // vertical ones alone: 88 becomes 110, and 137 becomes 171.25, rounded to 171. A mix-up of the
    // two directions would show.
    QTest::newRow("120 by 96 dpi") << QSizeF(12, 15) << QRect(91, 105, 614, 225)
                                   << QRect(110, 140, 171, 25) << QRect(215, 176, 161, 45);
}

void tst_SetupDialog::geometryFollowsTheScale()
{
    QFETCH(QSizeF, twipsPerPixel);
    QFETCH(QRect, window);
    QFETCH(QRect, label3);
    QFETCH(QRect, save);

    FakePlatform platform;
    platform.scale = {twipsPerPixel.width(), twipsPerPixel.height()};
    // Building the logic is what creates the view on the platform. It is not used by name
    // afterwards but has to live through the checks. The callback does nothing, as no ending is
    // tested.
    const frmConfig logic(10, platform, [] {});
    const QtSetupView &dialog = *platform.setupView;
    QCOMPARE(QRect(dialog.pos(), dialog.size()), window);
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("Label3"))->geometry(), label3);
    QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("Command1(1)"))->geometry(), save);
}

void tst_SetupDialog::looksRight()
{
    SetupRun run;
    QVERIFY(run.start());
    QtSetupView &dialog = run.dialog();
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(!(flags
              & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint
                 | Qt::WindowMinMaxButtonsHint)));
    // Window managers read the frame they are to draw when the window is mapped, not after.
    using FrameRequest = std::pair<QWindow *, bool>;
    QCOMPARE(run.platform.dialogFrames,
             QList<FrameRequest> {FrameRequest(dialog.windowHandle(), false)});

    // Whatever face stands in for the missing one, every caption fits inside its control.
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        QVERIFY(label->font().bold());
        // Measures with the label's own alignment and wrapping, since wrapped text needs less
        // width but more height.
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = QFontMetrics(label->font())
                                     .boundingRect(label->contentsRect(), flags, label->text());
        QVERIFY2(label->contentsRect().contains(needed), qPrintable(label->objectName()));
    }
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        QVERIFY(button->font().bold());
        // The ampersand marks the access key and is taken out just to make the failure text
        // readable.
        const QString caption = QString(button->text()).remove(u'&');
        QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(caption));
        QVERIFY2(button->sizeHint().height() <= button->height(), qPrintable(caption));
    }
    // Without the named font the dialog must fall back to the system's sans serif. QFontInfo gives
    // the family actually used, so both sides are resolved before they are compared.
    if (!QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))) {
        QFont sansSerif(QStringLiteral("sans-serif"));
        sansSerif.setStyleHint(QFont::SansSerif);
        QCOMPARE(QFontInfo(dialog.font()).family(), QFontInfo(sansSerif).family());
    }

    // Teal shows through Label1's empty corner; the count box is filled dark red.
    const QImage image = dialog.grab().toImage();
    QCOMPARE(image.pixelColor(4, 60), QColor(0, 128, 128));
    // The second probe follows the label's place in the dialog, while the first is a fixed point.
    // Both take a pixel of the image for a pixel of the window, which holds at a device pixel
    // ratio of 1.
    const QRect countBox = run.label3()->geometry();
    QCOMPARE(image.pixelColor(countBox.left() + 4, countBox.center().y()), QColor(128, 0, 0));
}

QTEST_MAIN(tst_SetupDialog)
#include "tst_setup_dialog.moc"
