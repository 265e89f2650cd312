/*
 * Follows the settings file in both directions: its second line sets how many drops the saver
 * shows, and the setup dialog reads it and writes it back. Dialogs are started with /C or /c,
 * savers through startSaver, and a test that needs both uses one VelmoraRun, so that what one
 * process saves is there for the next. The dialog is judged from screenshots, at fixed places on a
 * screen of size DialogScreen. Keys reach it after giveFocus, and alt+x saves while alt+c cancels.
 */
#include "drop_census.h"
#include "kept_screenshot.h"
#include "pointer_cursor.h"
#include "saver_steps.h"
#include "saver_survey.h"
#include "settings_file_text.h"
#include "setup_steps.h"
#include "velmora_run.h"
#include "verify_on_failure.h"
#include "virtual_display.h"
#include "window_manager_requests.h"
#include "xdotool.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The measures ending in InDialog count from the dialog's corner. Screenshots count from the
// screen's, so the place of the dialog is added here; this holds for a dialog that is not scaled.
const QRect CountBox = CountBoxInDialog.translated(DialogOutline.topLeft());
const QPoint InsideCountBox = InsideCountBoxInDialog + DialogOutline.topLeft();
const QColor Teal(0, 128, 128);

// The dialog ends before x = 564 and y = 330, as the points just outside it in
// setupDialogLooksAsMeasured show, so this is well clear of it.
const QPoint AwayFromTheDialog(900, 600);

// Without a window manager nothing gives the dialog the keyboard.
bool giveFocus(Xdotool &user, quint32 window)
{
    if (!user.focus(window))
        return false;
    // Keys sent at once could come before the dialog has taken in its new focus.
    QTest::qWait(FocusSettleMilliseconds);
    return true;
}

} // namespace

class tst_X11SettingsAndSetup : public QObject
{
    Q_OBJECT

private slots:
    void settingsFileSetsTheDrops_data();
    void settingsFileSetsTheDrops();
    void setupDialogLooksAsMeasured();
    void savedCountIsShownNextTime();
    void closeRequestCancels();
    void failedSaveGivesThePointerBack();
    void dialogScalesWithinReason_data();
    void dialogScalesWithinReason();
    void folderOfAnyName_data();
    void folderOfAnyName();
};

// A number above 15 is cut to 15, and a file without a second line gives 3. That is not the 10
// shown when there is no file, so the two cases must stay apart.
void tst_X11SettingsAndSetup::settingsFileSetsTheDrops_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("drops");
    QTest::newRow("5") << QByteArray("[Velmora]\r\n5\r\n") << 5;
    QTest::newRow("20, beyond fifteen") << QByteArray("[Velmora]\r\n20\r\n") << 15;
    QTest::newRow("no second line") << QByteArray("[Velmora]\r\n") << 3;
    // A lone CR ends a line here, so the second line is 12 followed by 5000 spaces. The row asks
    // that neither the length of a line nor a first line other than [Velmora] gets in the way.
    QTest::newRow("12 after a long line, lone CRs")
            << QByteArray(5000, 'x') + "\r12" + QByteArray(5000, ' ') + "\r" << 12;
}

void tst_X11SettingsAndSetup::settingsFileSetsTheDrops()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, drops);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    // Written before the start, so that the saver finds it when it reads its settings.
    QVERIFY(run.writeSettings(contents));
    QVERIFY2(startSaver(display, user, run, {400, 300}), qPrintable(user.lastError()));
    // An empty text means that the number of drops was right.
    const QString mismatch = dropMismatch(display, run, drops);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_X11SettingsAndSetup::setupDialogLooksAsMeasured()
{
    VirtualDisplay display(DialogScreen);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    // Taken before the dialog appears, to compare with the places just outside it afterwards.
    const QImage bare = display.screenshot();
    QVERIFY(!bare.isNull());
    VelmoraRun run(display);
    const auto window = startSetup(display, user, run, {QStringLiteral("/C")});
    QVERIFY2(window, qPrintable(user.lastError()));
    // The dialog must be the one window of the process.
    QCOMPARE(user.windowsOf(run.pid()), QList<quint32> {*window});
    const auto outline = windowGeometry(display.connection(), *window);
    QVERIFY(outline);
    QCOMPARE(*outline, DialogOutline);

    const QImage shot = display.screenshot();
    // Wrong colours are gathered, so that one failure reports every point that differs together
    // with the kept screenshot.
    QStringList wrong;
    const auto expect = [&](QPoint at, const QColor &colour) {
        if (shot.pixelColor(at) != colour)
            wrong << QStringLiteral("(%1, %2) is %3, not %4")
                             .arg(at.x())
                             .arg(at.y())
                             .arg(shot.pixelColor(at).name(), colour.name());
    };
    expect({77, 110}, Teal);
    expect({77, 165}, Teal);
    expect({560, 320}, Teal);
    expect(InsideCountBox, DarkRed);
    expect({296, 250}, DarkRed);
    expect(CountBox.topLeft(), Qt::white);
    // QRect counts its bottom right corner as the last pixel inside, so both corners of the box
    // must be white.
    expect(CountBox.bottomRight(), Qt::white);
    // Just outside, the screen is as it was before the dialog came.
    for (const QPoint at : {QPoint(72, 105), QPoint(73, 104), QPoint(564, 200), QPoint(563, 330)})
        expect(at, bare.pixelColor(at));
    QString details = wrong.join(QStringLiteral("; "));
    if (!wrong.isEmpty() || qEnvironmentVariableIsSet("VELMORA_X11_SCREENSHOTS"))
        details += QStringLiteral("; screenshot: ")
                + keepScreenshot(shot, QStringLiteral("velmora-setup-dialog"));
    QVERIFY2(wrong.isEmpty(), qPrintable(details));
}

// One VelmoraRun serves three processes in turn: a dialog that saves 12, a dialog that shows 12
// and is cancelled, and a saver that must show 12 drops. Each has to end before the next begins,
// hence the waits between them.
void tst_X11SettingsAndSetup::savedCountIsShownNextTime()
{
    VirtualDisplay display(DialogScreen);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    QVERIFY2(placePointer(user, AwayFromTheDialog), qPrintable(user.lastError()));
    VelmoraRun run(display);
    QVERIFY(run.isReady());
    // The steps below count from the default of 10, which needs a start without a settings file.
    QVERIFY(!QFileInfo::exists(run.settingsFilePath()));

    // First run: from 10, two steps right, and save.
    auto window = startSetup(display, user, run, {QStringLiteral("/C")});
    QVERIFY2(window, qPrintable(user.lastError()));
    QVERIFY2(giveFocus(user, *window), qPrintable(user.lastError()));
    // The count is judged by its picture. Each step compares the box with the shot before it, and
    // a null image means that it did not change.
    const QImage ten = countBox(display, *window);
    const QImage eleven = pressAndWatchCount(display, user, *window, QStringLiteral("Right"), ten);
    QVERIFY2(!eleven.isNull(), "the first Right did not change the count");
    const QImage twelve
            = pressAndWatchCount(display, user, *window, QStringLiteral("Right"), eleven);
    QVERIFY2(!twelve.isNull(), "the second Right did not change the count");
    QVERIFY2(user.pressKeys({QStringLiteral("alt+x")}), qPrintable(user.lastError()));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), AwayFromTheDialog);
    const QByteArray saved = fileContents(run.settingsFilePath());
    // The whole file is compared, not just the number in it.
    QCOMPARE(saved, SettingsFileText("12"));

    // Reopened, with the switch as a control panel passes it, it shows the saved count; a step
    // and Cancel leave the file alone.
    window = startSetup(display, user, run, {QStringLiteral("/c:512")});
    QVERIFY2(window, qPrintable(user.lastError()));
    QVERIFY2(giveFocus(user, *window), qPrintable(user.lastError()));
    // The picture from the first dialog serves as the measure for the second, so the box must be
    // painted exactly alike.
    QVERIFY2(countBox(display, *window) == twelve,
             "the reopened dialog does not show the saved 12");
    // Takes the count off 12 before the cancel: if Cancel saved after all, the file would no
    // longer match.
    QVERIFY2(!pressAndWatchCount(display, user, *window, QStringLiteral("Right"), twelve).isNull(),
             "Right did not change the count");
    QVERIFY2(user.pressKeys({QStringLiteral("alt+c")}), qPrintable(user.lastError()));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), AwayFromTheDialog);
    QCOMPARE(fileContents(run.settingsFilePath()), saved);

    // The third process reads the same file, which shows that the saver understands what the
    // dialog wrote.
    QVERIFY2(startSaver(display, user, run, AwayFromTheDialog), qPrintable(user.lastError()));
    const QString mismatch = dropMismatch(display, run, 12);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_X11SettingsAndSetup::closeRequestCancels()
{
    VirtualDisplay display(DialogScreen);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    QVERIFY2(placePointer(user, AwayFromTheDialog), qPrintable(user.lastError()));
    VelmoraRun run(display);
    // Not the program's own layout, so that any rewrite shows.
    const QByteArray handWritten("[Velmora]\r\n 7 \r\nset by hand\r\n");
    QVERIFY(run.writeSettings(handWritten));
    const auto window = startSetup(display, user, run, {QStringLiteral("/C")});
    QVERIFY2(window, qPrintable(user.lastError()));

    // Closing the window has to work like Cancel: status 0, the pointer untouched and the file the
    // same byte for byte, with its spaces around the 7 and its third line.
    QVERIFY(requestClose(display.connection(), *window));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), AwayFromTheDialog);
    QCOMPARE(fileContents(run.settingsFilePath()), handWritten);
}

// A save that fails must bring up a message box, leave the dialog open afterwards and give it back
// its usual pointer. The test dismisses the box and then cancels, because saving cannot succeed
// here.
void tst_X11SettingsAndSetup::failedSaveGivesThePointerBack()
{
    VirtualDisplay display(DialogScreen);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    // A folder in the file's place refuses the save, even to root.
    QVERIFY(QDir().mkdir(run.settingsFilePath()));
    const auto window = startSetup(display, user, run, {QStringLiteral("/C")});
    QVERIFY2(window, qPrintable(user.lastError()));
    const QPoint overTheDialog = DialogOutline.topLeft() + QPoint(10, 10);
    QVERIFY2(placePointer(user, overTheDialog), qPrintable(user.lastError()));
    // The cursor depends on the window under the pointer, so it is read once the pointer stands
    // over the dialog. This picture is the measure for the one after the failed save.
    const QImage cursor = pointerCursor(display.connection());
    QVERIFY(!cursor.isNull());

    QVERIFY(giveFocus(user, *window));
    QVERIFY(user.pressKeys({QStringLiteral("alt+x")}));
    QList<quint32> boxes;
    QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // The pattern covers the whole title, so the dialog itself, called
                         // Velmora Setup, does not match.
                         boxes = user.findWindows(QStringLiteral("^Velmora$"));
                         return boxes.size() == 1;
                     },
                     SoonMilliseconds),
             "no message box");
    // The box needs the focus for itself, or Return would not reach it.
    QVERIFY(giveFocus(user, boxes.first()));
    QVERIFY(user.pressKeys({QStringLiteral("Return")}));
    QVERIFY(QTest::qWaitFor([&] { return user.findWindows(QStringLiteral("^Velmora$")).isEmpty(); },
                            SoonMilliseconds));
    // The dialog must outlive the failed save, not close along with the message box.
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));

    // Over the dialog again, where the wait pointer would still show.
    QVERIFY2(placePointer(user, overTheDialog + QPoint(5, 5)), qPrintable(user.lastError()));
    QVERIFY2(QTest::qWaitFor([&] { return pointerCursor(display.connection()) == cursor; },
                             SoonMilliseconds),
             "the dialog's pointer is not the one it had before the save");
    // No window manager hands the keyboard back once the box has gone.
    QVERIFY(giveFocus(user, *window));
    QVERIFY(user.pressKeys({QStringLiteral("alt+c")}));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QCOMPARE(run.exitCode(), 0);
}

// The last column is the factor by which the dialog must grow: 192 is twice 96, so 2. The limit is
// 5 times 96, or 480, and both 5000 and 100000 lie beyond it.
void tst_X11SettingsAndSetup::dialogScalesWithinReason_data()
{
    QTest::addColumn<QByteArray>("xftDpi");
    QTest::addColumn<QByteArray>("qtFontDpi");
    QTest::addColumn<int>("scale");
    QTest::newRow("QT_FONT_DPI 192") << QByteArray() << QByteArray("192") << 2;
    // Beyond five times the standard 96 it counts as not set, as Xft.dpi does; Qt would lay the
    // dialog out in gigabytes.
    QTest::newRow("QT_FONT_DPI 100000") << QByteArray() << QByteArray("100000") << 1;
    // The same 100000 written in hexadecimal, which must meet the same limit.
    QTest::newRow("QT_FONT_DPI 0x186A0") << QByteArray() << QByteArray("0x186A0") << 1;
    // An ignored QT_FONT_DPI makes room for Xft.dpi: 192 is within the limit, so the scale is 2
    // and not 1.
    QTest::newRow("QT_FONT_DPI 100000, Xft.dpi 192")
            << QByteArray("192") << QByteArray("100000") << 2;
    QTest::newRow("QT_FONT_DPI 100000, Xft.dpi 5000")
            << QByteArray("5000") << QByteArray("100000") << 1;
    QTest::newRow("Xft.dpi 5000") << QByteArray("5000") << QByteArray() << 1;
}

void tst_X11SettingsAndSetup::dialogScalesWithinReason()
{
    QFETCH(QByteArray, xftDpi);
    QFETCH(QByteArray, qtFontDpi);
    QFETCH(int, scale);
    VirtualDisplay display(DialogScreen);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    // The resource, like the environment variable below, has to be in place before the dialog
    // starts.
    if (!xftDpi.isEmpty())
        QVERIFY(display.setResources("Xft.dpi:\t" + xftDpi + '\n'));
    Xdotool user(display.name());
    VelmoraRun run(display);
    if (!qtFontDpi.isEmpty())
        run.setEnvironmentVariable(QStringLiteral("QT_FONT_DPI"), QString::fromLatin1(qtFontDpi));
    QVERIFY(run.start({QStringLiteral("/C")}));

    // Filled by the wait and used again after it, for the size.
    std::optional<QRect> inside;
    const bool painted = QTest::qWaitFor(
            [&] {
                const QList<quint32> windows = user.findWindows(QStringLiteral("^Velmora Setup$"));
                // Looked up afresh on each try, as the window may not exist yet or may still
                // change its size. Anything but one match counts as not there.
                inside = windows.size() == 1 ? windowGeometry(display.connection(), windows.first())
                                             : std::nullopt;
                // The place inside the count box grows with the scale, so dark red at this point
                // shows both that the dialog has painted and that it did so at the expected scale.
                return inside
                        && display.screenshot().pixelColor(inside->topLeft()
                                                           + InsideCountBoxInDialog * scale)
                        == DarkRed;
            },
            SoonMilliseconds);
    VERIFY_ON_FAILURE(
            painted,
            qPrintable(QStringLiteral("no dialog painted at scale %1; screenshot: %2")
                               .arg(scale)
                               .arg(keepScreenshot(display.screenshot(),
                                                   QStringLiteral("velmora-dialog-scale")))));
    // The window as a whole must have grown by the same factor, not just its contents.
    QCOMPARE(inside->size(), DialogOutline.size() * scale);
    QVERIFY(run.signal(SIGTERM));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
}

// Neither name is valid UTF-8: 0xe9 would begin a longer sequence that does not follow, and 0xff
// occurs nowhere in UTF-8.
void tst_X11SettingsAndSetup::folderOfAnyName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("Latin-1") << QByteArray("lat1-\xe9");
    QTest::newRow("0xff") << QByteArray("\xff");
}

// Puts the program into a folder whose name is not valid text and asks that it still finds its
// settings there. A saver reads the 5 from the file, then a dialog saves it again, and the test
// reads the result by the same raw path.
void tst_X11SettingsAndSetup::folderOfAnyName()
{
    QFETCH(QByteArray, name);
    VirtualDisplay display(DialogScreen);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    QVERIFY(run.isReady());

    // A process is started by a name in text, which these bytes are not: the copy moves into
    // the folder and a link takes its place. The program finds its folder past the link.
    const QByteArray started = QFile::encodeName(run.binaryPath());
    const QByteArray folder = QFile::encodeName(run.programDirectory()) + '/' + name;
    const QByteArray binary = folder + "/velmora";
    const QByteArray settings = folder + "/velmora.ini";
    // The widget module goes along: the program loads it from its own folder.
    const QByteArray module = QFile::encodeName(run.widgetModulePath());
    // Keeps the file name after the last slash, so the module is found under the same name in its
    // new folder.
    const QByteArray movedModule = folder + '/' + module.mid(module.lastIndexOf('/') + 1);
    QCOMPARE(mkdir(folder.constData(), 0700), 0);
    // QTemporaryDir cannot name what lies below it.
    const auto removeFolder = qScopeGuard([&] {
        // The files go first, since rmdir removes just an empty folder. Errors are ignored, so
        // this fits whichever step the test got to; and as the guard was made after run, it acts
        // before run is destroyed.
        unlink(settings.constData());
        unlink(binary.constData());
        unlink(movedModule.constData());
        rmdir(folder.constData());
    });
    // The folder lies below the program's own, so a rename is normally enough to move the files.
    QCOMPARE(rename(started.constData(), binary.constData()), 0);
    QCOMPARE(symlink(binary.constData(), started.constData()), 0);
    QCOMPARE(rename(module.constData(), movedModule.constData()), 0);
    const QByteArray handWritten("[Velmora]\r\n5\r\n");
    QFile file;
    // Opened by its raw path; O_EXCL demands that the file is new. QFile then takes over the
    // descriptor and closes it, as AutoCloseHandle says.
    const int written = open(settings.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    QVERIFY(file.open(written, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(file.write(handWritten), handWritten.size());
    // Closed before the saver starts, so that what QFile holds in its buffer has reached the file.
    file.close();

    QVERIFY2(startSaver(display, user, run, AwayFromTheDialog), qPrintable(user.lastError()));
    // Five drops, where a program that missed the file would show ten.
    const QString mismatch = dropMismatch(display, run, 5);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(clicksToEnd(user, run) > 0);
    QCOMPARE(run.exitCode(), 0);

    const auto window = startSetup(display, user, run, {QStringLiteral("/C")});
    QVERIFY2(window, qPrintable(user.lastError()));
    QVERIFY2(giveFocus(user, *window), qPrintable(user.lastError()));
    // Saved without a step, so the count stays at the 5 that the dialog read from this folder.
    QVERIFY2(user.pressKeys({QStringLiteral("alt+x")}), qPrintable(user.lastError()));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QCOMPARE(run.exitCode(), 0);
    QFile saved;
    const int reading = open(settings.constData(), O_RDONLY);
    QVERIFY(saved.open(reading, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(saved.readAll(), SettingsFileText("5"));
}

QTEST_GUILESS_MAIN(tst_X11SettingsAndSetup)
#include "tst_x11_settings_and_setup.moc"
