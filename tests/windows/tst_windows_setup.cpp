/*
 * Drives the program's settings dialog under Wine with real keys and clicks, then checks what it
 * shows and what it leaves on disk. A SetupRun prepares the screen, the dpi and the settings file
 * before the program starts; start() then launches it and returns the X window. Two views of the
 * same dialog are needed: input goes to the X window, while texts, styles, owner and frame come
 * from the probe. Changes in the count are waited for, because a key press returns before the
 * dialog has answered it. The tests check isReady() first, since a rig that failed starts nothing
 * and only keeps its reason in errorString().
 */
#include "child_process.h"
#include "saver_steps.h"
#include "settings_file_text.h"
#include "window_manager_requests.h"
#include "window_probe.h"
#include "wine_rig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <optional>

namespace {

// Used both as the exact title for the probe and, between "^" and "$", as a pattern for the X
// search. A title with characters special to regular expressions would need escaping in start().
const QString Title = QStringLiteral("Velmora Setup");
// Not the program's own layout, so that any rewrite shows.
const QByteArray HandWritten("[Velmora]\r\n 7 \r\nset by hand\r\n");

// A file that cannot be opened reads as empty, so a settings file that has vanished fails a
// comparison with HandWritten instead of stopping the test.
QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A rig for "/C": starts the dialog and reads it as Windows reports it.
class SetupRun
{
public:
    // Stops at the first step that fails and leaves m_ready false with the reason in m_error.
    // Empty settings mean that no file is written, so the program then starts from its own default
    // count.
    explicit SetupRun(const QByteArray &settings = {}, int dpi = 96, const QString &folder = {})
        : m_rig(QSize(1280, 800), folder)
    {
        if (!m_rig.isReady()) {
            m_error = m_rig.errorString();
            return;
        }
        // The dpi goes into the session's registry before the program is started. 96 is taken as
        // what the session has already, which spares a Wine run.
        if (dpi != 96 && !m_rig.session.setDpi(dpi, m_rig.display.name())) {
            m_error = m_rig.session.errorString();
            return;
        }
        if (!settings.isEmpty() && !m_rig.run.writeSettings(settings)) {
            m_error = QStringLiteral("cannot write the settings file");
            return;
        }
        m_ready = true;
    }

    // Starts the dialog and returns its X window once Windows reports it shown.
    std::optional<quint32> start(const QStringList &arguments = {QStringLiteral("/C")})
    {
        // The probe does the waiting for the dialog to be shown; its result is dropped here, and a
        // failure leaves the reason in m_error.
        if (!m_ready || !m_rig.run.start(arguments) || !probe())
            return std::nullopt;
        QList<quint32> windows;
        // Windows can report the dialog before the X search finds it, so the X window is waited
        // for separately.
        if (!QTest::qWaitFor(
                    [&] {
                        // The anchors keep out longer titles that merely contain this one. The
                        // assignment inside the condition keeps the last search result for the
                        // return below.
                        return !(windows = m_rig.user.findWindows(u'^' + Title + u'$')).isEmpty();
                    },
                    SoonMilliseconds)) {
            m_error = QStringLiteral("no X window titled ") + Title;
            return std::nullopt;
        }
        return windows.first();
    }

    // The dialog as Windows reports it now.
    std::optional<ProbedWindow> probe()
    {
        // Runs the helper program in the session anew on each call, so the result is a snapshot:
        // take another one after any input.
        return probeWindow(m_rig.session, m_rig.display.name(), Title, &m_error);
    }

    // The count label's text: the one label that shows a number.
    QString count()
    {
        // An empty string stands both for no dialog and for no label with a number, so it never
        // equals an expected count.
        const auto dialog = probe();
        if (!dialog)
            return {};
        // Digits alone must fill the label: "11" matches, while a caption with a number in it does
        // not.
        static const QRegularExpression number(QStringLiteral("^\\d+$"));
        for (const auto &label : dialog->controlsOf(QStringLiteral("Static"))) {
            if (number.match(label.text).hasMatch())
                return label.text;
        }
        return {};
    }

    // Polls until the dialog shows the number or the time is up. On failure the last reading goes
    // into the message, which tells a wrong step from a missed key.
    bool countBecomes(const QString &expected)
    {
        QString shown;
        const bool became
                = QTest::qWaitFor([&] { return (shown = count()) == expected; }, SoonMilliseconds);
        if (!became)
            m_error = QStringLiteral("the count shows \"%1\", not %2").arg(shown, expected);
        return became;
    }

    // Without a window manager nothing gives the dialog the keyboard.
    bool press(quint32 window, const QString &keys)
    {
        // Focus comes first, and no key is sent when it fails, since the key would then not reach
        // the dialog.
        return m_rig.user.focus(window) && m_rig.user.pressKeys({keys});
    }

    // True only when the program ends in time, without a crash and with this exit status. The wait
    // comes first, because the other two describe a run that is over.
    bool endsWith(int status)
    {
        return m_rig.run.waitForExit(SoonMilliseconds) && m_rig.run.exitedNormally()
                && m_rig.run.exitCode() == status;
    }

    bool isReady() const { return m_ready; }
    // Joins the reason kept here with the last one from the simulated user, as a failed press()
    // sets only the latter.
    QString errorString() const { return m_error + m_rig.user.lastError(); }
    WineRig &rig() { return m_rig; }
    QByteArray settings() const { return fileContents(m_rig.run.settingsFilePath()); }

private:
    // The rig is built before the constructor's body runs, so the body can ask at once whether it
    // is ready.
    WineRig m_rig;
    QString m_error;
    bool m_ready = false;
};

// What a folder holds, hidden entries too.
QStringList entriesOf(const QString &folder)
{
    // Sorted by name, so two lists of the same folder compare equal exactly when the same names
    // are there. Hidden entries count because a leftover temporary file may be one.
    return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Whether the pixels show the warning's yellow more than any blue: Wine's warning sign is
// yellow, its information sign blue, its error sign red.
bool showsWarningYellow(const QImage &picture)
{
    // Pixels that are neither, such as white, grey or pure red, count for no side. White (255,
    // 255, 255) fails the yellow test on its blue and the blue test because blue does not exceed
    // red by more than 60.
    int yellow = 0;
    int blue = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (pixel.red() > 180 && pixel.green() > 140 && pixel.blue() < 100)
                ++yellow;
            else if (pixel.blue() > pixel.red() + 60)
                ++blue;
        }
    }
    // More than an eighth of the picture must be yellow: for 32 x 32 pixels that is at least 129
    // of 1024. An empty picture gives 0 > 0 and so false.
    return yellow > picture.width() * picture.height() / 8 && yellow > blue;
}

} // namespace

// "/C" under Wine: the dialog's place, its count, its keys, and what it does to the file.
class tst_WindowsSetup : public QObject
{
    Q_OBJECT

private slots:
    void placedAsTheTableSays_data();
    void placedAsTheTableSays();
    void showsTheSavedCount_data();
    void showsTheSavedCount();
    void arrowsStepAndSaveWritesTheFile();
    void cancelAndCloseLeaveTheFile();
    void savesOverTheFileTwice();
    void failedSaveKeepsTheDialogAndTheFile_data();
    void failedSaveKeepsTheDialogAndTheFile();
    void savesInAFolderOfAnyName();
    void ownedByTheWindowThatOpensIt();
};

void tst_WindowsSetup::placedAsTheTableSays_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QRect>("inside");
    // At 1095, 1575 twips, 7365 x 3375 inside the frame, at 15 and at 12 twips per pixel.
    QTest::newRow("96 dpi") << 96 << QRect(73, 105, 491, 225);
    // At 12 twips per pixel the values are rounded to the nearest pixel: 7365 / 12 = 613.75 gives
    // 614, and 3375 / 12 = 281.25 gives 281.
    QTest::newRow("120 dpi") << 120 << QRect(91, 131, 614, 281);
}

// Compares three things: the table's numbers, the outer rectangle and client corner that Windows
// reports, and the geometry that X has for the same window.
void tst_WindowsSetup::placedAsTheTableSays()
{
    QFETCH(int, dpi);
    QFETCH(QRect, inside);
    SetupRun setup({}, dpi);
    QVERIFY2(setup.isReady(), qPrintable(setup.errorString()));
    const auto window = setup.start();
    QVERIFY2(window, qPrintable(setup.errorString()));
    const auto dialog = setup.probe();
    QVERIFY2(dialog, qPrintable(setup.errorString()));
    // The frame goes round the table's size, from the table's place.
    QCOMPARE(dialog->rect.topLeft(), inside.topLeft());
    // Without a window manager Wine draws no frame, and X shows the inside alone.
    const auto shown = windowGeometry(setup.rig().display.connection(), *window);
    // Checked before use, since the geometry is empty when X cannot give it.
    QVERIFY(shown);
    QCOMPARE(shown->size(), inside.size());
    // X places its window at the client area's corner, while the outer rectangle starts further up
    // and left by the frame and caption. The inside must therefore lie within the outer rectangle.
    QCOMPARE(shown->topLeft(), dialog->client);
    QVERIFY(dialog->rect.contains(*shown));
    // A fixed border and a caption; no control box, no minimize or maximize box.
    QVERIFY2(dialog->styles.contains(u"caption"), qPrintable(dialog->styles.join(u' ')));
    for (const QString &absent : {QStringLiteral("sysmenu"), QStringLiteral("minimizebox"),
                                  QStringLiteral("maximizebox"), QStringLiteral("thickframe")})
        QVERIFY2(!dialog->styles.contains(absent), qPrintable(absent));
    // A plain "/C" names no window, so the dialog has no owner; ownedByTheWindowThatOpensIt()
    // covers the other case.
    QCOMPARE(dialog->owner, 0u);
    // No settings file was written for this run, so 10 is the count the program starts from by
    // itself.
    QCOMPARE(setup.count(), QStringLiteral("10"));
}

void tst_WindowsSetup::showsTheSavedCount_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("count");
    QTest::newRow("4") << QByteArray("[Velmora]\r\n4\r\n") << QStringLiteral("4");
    QTest::newRow("20, shown as the most there is")
            << QByteArray("[Velmora]\r\n20\r\n") << QStringLiteral("15");
}

// start() returns only once the dialog is shown, so the count is read once, without waiting for a
// change.
void tst_WindowsSetup::showsTheSavedCount()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, count);
    SetupRun setup(settings);
    QVERIFY2(setup.isReady(), qPrintable(setup.errorString()));
    QVERIFY2(setup.start(), qPrintable(setup.errorString()));
    QCOMPARE(setup.count(), count);
}

// Walks the count through keys, arrow and trough, and each step relies on the one before: 10, 11,
// 10, 11, 13, 11. The final 11 differs from the default 10, so the saved file proves that the
// change was written.
void tst_WindowsSetup::arrowsStepAndSaveWritesTheFile()
{
    SetupRun setup;
    QVERIFY2(setup.isReady(), qPrintable(setup.errorString()));
    const auto window = setup.start();
    QVERIFY2(window, qPrintable(setup.errorString()));
    QVERIFY2(setup.press(*window, QStringLiteral("Right")), qPrintable(setup.errorString()));
    QVERIFY2(setup.countBecomes(QStringLiteral("11")), qPrintable(setup.errorString()));
    QVERIFY2(setup.press(*window, QStringLiteral("Left")), qPrintable(setup.errorString()));
    QVERIFY2(setup.countBecomes(QStringLiteral("10")), qPrintable(setup.errorString()));

    // The scroll bar's right arrow: the last few pixels of the bar.
    const auto dialog = setup.probe();
    QVERIFY2(dialog, qPrintable(setup.errorString()));
    const auto bars = dialog->controlsOf(QStringLiteral("ScrollBar"));
    QCOMPARE(bars.size(), 1);
    // The probe gives controls relative to the client area, while the pointer works in screen
    // pixels.
    const QRect bar = bars.first().rect.translated(dialog->client);
    // Takes the arrow button to be as wide as the bar is high, so half a height in from the right
    // end is its middle.
    const QPoint arrow(bar.right() - bar.height() / 2, bar.center().y());
    QVERIFY2(placePointer(setup.rig().user, arrow), qPrintable(setup.errorString()));
    QVERIFY2(setup.rig().user.click(), qPrintable(setup.errorString()));
    QVERIFY2(setup.countBecomes(QStringLiteral("11")), qPrintable(setup.errorString()));
    // The trough, just inside either arrow, clear of the thumb: the large step.
    const QPoint rightTrough(bar.right() - bar.height() - 3, bar.center().y());
    QVERIFY2(placePointer(setup.rig().user, rightTrough), qPrintable(setup.errorString()));
    QVERIFY2(setup.rig().user.click(), qPrintable(setup.errorString()));
    // From 11 the large step leads to 13, two at a time, where an arrow moves by one. A click that
    // hit the arrow instead would show 12.
    QVERIFY2(setup.countBecomes(QStringLiteral("13")), qPrintable(setup.errorString()));
    const QPoint leftTrough(bar.left() + bar.height() + 3, bar.center().y());
    QVERIFY2(placePointer(setup.rig().user, leftTrough), qPrintable(setup.errorString()));
    QVERIFY2(setup.rig().user.click(), qPrintable(setup.errorString()));
    QVERIFY2(setup.countBecomes(QStringLiteral("11")), qPrintable(setup.errorString()));

    // Alt+X is the save button's key. The file is read only after the program has ended, when the
    // write is over.
    QVERIFY2(setup.press(*window, QStringLiteral("alt+x")), qPrintable(setup.errorString()));
    QVERIFY(setup.endsWith(0));
    QCOMPARE(setup.settings(), SettingsFileText("11"));
}

// The count is changed before the cancel, so an unwanted save would show. The file must keep its
// odd spacing and its extra line byte for byte.
void tst_WindowsSetup::cancelAndCloseLeaveTheFile()
{
    SetupRun setup(HandWritten);
    QVERIFY2(setup.isReady(), qPrintable(setup.errorString()));
    auto window = setup.start();
    QVERIFY2(window, qPrintable(setup.errorString()));
    // The file holds " 7 " with spaces around it, and the dialog reads it as 7.
    QVERIFY2(setup.countBecomes(QStringLiteral("7")), qPrintable(setup.errorString()));
    QVERIFY2(setup.press(*window, QStringLiteral("Right")), qPrintable(setup.errorString()));
    QVERIFY2(setup.countBecomes(QStringLiteral("8")), qPrintable(setup.errorString()));
    QVERIFY2(setup.press(*window, QStringLiteral("alt+c")), qPrintable(setup.errorString()));
    QVERIFY(setup.endsWith(0));
    QCOMPARE(setup.settings(), HandWritten);

    // A close request, as from a window manager or the task bar, is Cancel too.
    window = setup.start();
    // This is a second run with a new X window; the identifier from the first run is of no use any
    // more.
    QVERIFY2(window, qPrintable(setup.errorString()));
    QVERIFY(requestClose(setup.rig().display.connection(), *window));
    QVERIFY(setup.endsWith(0));
    QCOMPARE(setup.settings(), HandWritten);
}

void tst_WindowsSetup::savesOverTheFileTwice()
{
    // Each save replaces a file that is there, the hand-written one and then its own.
    SetupRun setup(HandWritten);
    QVERIFY2(setup.isReady(), qPrintable(setup.errorString()));
    // The start value comes from the file each time: 7 and one step give 8, and the next run reads
    // that 8 and steps to 9. The second round thus also proves that the first save can be read
    // back.
    for (const char *count : {"8", "9"}) {
        const auto window = setup.start();
        QVERIFY2(window, qPrintable(setup.errorString()));
        QVERIFY2(setup.press(*window, QStringLiteral("Right")), qPrintable(setup.errorString()));
        QVERIFY2(setup.countBecomes(QString::fromLatin1(count)), qPrintable(setup.errorString()));
        QVERIFY2(setup.press(*window, QStringLiteral("alt+x")), qPrintable(setup.errorString()));
        QVERIFY2(setup.endsWith(0),
                 qPrintable(QStringLiteral("the save of %1 did not end it")
                                    .arg(QString::fromLatin1(count))));
        QCOMPARE(setup.settings(), SettingsFileText(count));
    }
}

void tst_WindowsSetup::failedSaveKeepsTheDialogAndTheFile_data()
{
    // The tests run as root, whom permissions do not stop; an immutable entry stops everyone.
    QTest::addColumn<bool>("lockFolder");
    QTest::newRow("the folder takes no new file") << true;
    // The new file is written beside it, and only the move over it fails.
    QTest::newRow("the file cannot be replaced") << false;
}

// Makes the save fail, then checks the message, the untouched file and that the dialog can be used
// again after it.
void tst_WindowsSetup::failedSaveKeepsTheDialogAndTheFile()
{
    QFETCH(bool, lockFolder);
    SetupRun setup(HandWritten);
    QVERIFY2(setup.isReady(), qPrintable(setup.errorString()));
    const QString folder = setup.rig().run.programDirectory();
    // Listed before the lock and the save, so that a new file left behind by the failed save shows
    // as a difference.
    const QStringList entries = entriesOf(folder);
    const QString locked = lockFolder ? folder : setup.rig().run.settingsFilePath();
    // The lock comes after SetupRun has written the settings file and before the program starts;
    // the other way round the rig could not prepare the folder.
    QCOMPARE(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), locked}), 0);
    // Runs on each way out, a failed check included, and before setup is destroyed because it was
    // declared later. Without it the locked entry could not be removed.
    const auto unlock = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), locked});
    });
    const auto window = setup.start();
    QVERIFY2(window, qPrintable(setup.errorString()));
    QVERIFY2(setup.press(*window, QStringLiteral("Right")), qPrintable(setup.errorString()));
    QVERIFY2(setup.countBecomes(QStringLiteral("8")), qPrintable(setup.errorString()));
    QVERIFY2(setup.press(*window, QStringLiteral("alt+x")), qPrintable(setup.errorString()));

    QString error;
    // Asks for the message box, titled "Velmora" alone; setup.probe() looks only for the dialog's
    // own title.
    const auto message = probeWindow(setup.rig().session, setup.rig().display.name(),
                                     QStringLiteral("Velmora"), &error);
    QVERIFY2(message, qPrintable(error));
    const bool saysWhy = std::any_of(message->controls.begin(), message->controls.end(),
                                     [](const auto &control) {
                                         return control.text.contains(u"could not be saved")
                                                 && control.text.contains(u"velmora.ini");
                                     });
    QVERIFY2(saysWhy, "the message does not say what could not be saved");
    QCOMPARE(setup.settings(), HandWritten);
    QCOMPARE(entriesOf(folder), entries);
    // The dialog owns the message and waits for it.
    auto dialog = setup.probe();
    QVERIFY2(dialog, qPrintable(setup.errorString()));
    // Ownership keeps the message above the dialog, and the disabled style is how Windows blocks
    // the window behind a modal box.
    QCOMPARE(message->owner, dialog->handle);
    QVERIFY2(dialog->styles.contains(u"disabled"), "the dialog can be used behind the message");
    // The icon: the one control without text, square.
    const auto icon = std::find_if(message->controls.begin(), message->controls.end(),
                                   [](const auto &control) {
                                       return control.text.isEmpty() && !control.rect.isEmpty()
                                               && control.rect.width() == control.rect.height();
                                   });
    QVERIFY2(icon != message->controls.end(), "the message shows no icon");
    // The icon's place is relative to the message's client area, and the screenshot covers the
    // whole screen, hence the shift.
    const QImage iconPixels
            = setup.rig().display.screenshot().copy(icon->rect.translated(message->client));
    QVERIFY2(showsWarningYellow(iconPixels), "the message's icon is not the warning sign");

    QList<quint32> boxes;
    QVERIFY(QTest::qWaitFor(
            [&] {
                // The anchors matter here: without them "Velmora Setup" would match too, and
                // Return could go to the dialog behind.
                return !(boxes = setup.rig().user.findWindows(QStringLiteral("^Velmora$")))
                                .isEmpty();
            },
            SoonMilliseconds));
    QVERIFY2(setup.press(boxes.first(), QStringLiteral("Return")), qPrintable(setup.errorString()));
    // Return must close the message only. The program has to stay up for a while, still showing
    // the unsaved 8 and enabled again.
    QVERIFY2(setup.rig().run.keepsRunningFor(QuietMilliseconds), "the dialog closed");
    QCOMPARE(setup.count(), QStringLiteral("8"));
    QCOMPARE(setup.settings(), HandWritten);
    dialog = setup.probe();
    QVERIFY2(dialog, qPrintable(setup.errorString()));
    QVERIFY(!dialog->styles.contains(u"disabled"));
    QVERIFY2(setup.press(*window, QStringLiteral("alt+c")), qPrintable(setup.errorString()));
    QVERIFY(setup.endsWith(0));
}

// Saves and then starts again in the same folder, so both the writing and the reading path must
// cope with the name. Left gives 9, which cannot be mistaken for the default 10.
void tst_WindowsSetup::savesInAFolderOfAnyName()
{
    // Beyond any code page: only UTF-16 paths reach it.
    SetupRun setup({}, 96,
                   QStringLiteral("Bildschirmschoner \u96e8 \u0434\u043e\u0436\u0434\u044c"));
    QVERIFY2(setup.isReady(), qPrintable(setup.errorString()));
    auto window = setup.start();
    QVERIFY2(window, qPrintable(setup.errorString()));
    QVERIFY2(setup.press(*window, QStringLiteral("Left")), qPrintable(setup.errorString()));
    QVERIFY2(setup.countBecomes(QStringLiteral("9")), qPrintable(setup.errorString()));
    QVERIFY2(setup.press(*window, QStringLiteral("alt+x")), qPrintable(setup.errorString()));
    QVERIFY(setup.endsWith(0));
    QCOMPARE(setup.settings(), SettingsFileText("9"));

    window = setup.start();
    QVERIFY2(window, qPrintable(setup.errorString()));
    QCOMPARE(setup.count(), QStringLiteral("9"));
}

void tst_WindowsSetup::ownedByTheWindowThatOpensIt()
{
    SetupRun setup;
    QVERIFY2(setup.isReady(), qPrintable(setup.errorString()));
    // The screen-saver settings window, as Windows' own passes it: "/c:" and its handle.
    QProcess settingsWindow;
    // Setting an environment replaces the inherited one, so the system's variables are taken first
    // and the session's put over them. The same prefix is needed because window handles mean
    // something only within one Wine session.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(setup.rig().session.environment());
    environment.insert(QStringLiteral("DISPLAY"), setup.rig().display.name());
    settingsWindow.setProcessEnvironment(environment);
    // Ties the helper to the test process, so it does not stay behind when the test is stopped
    // early.
    settingsWindow.setChildProcessModifier(dieWithTestProcess);
    settingsWindow.start(QStringLiteral(WINE_PROGRAM),
                         {QStringLiteral(VELMORA_PROBE_PROGRAM), QStringLiteral("owner")});
    // The helper's first line is its window's handle in decimal, so a full line also means that
    // the window exists.
    QVERIFY(QTest::qWaitFor([&] { return settingsWindow.canReadLine(); }, SoonMilliseconds));
    const QByteArray handle = settingsWindow.readLine().trimmed();
    QVERIFY(handle.toULongLong() != 0);

    QVERIFY2(setup.start({QStringLiteral("/c:") + QString::fromLatin1(handle)}),
             qPrintable(setup.errorString()));
    const auto dialog = setup.probe();
    QVERIFY2(dialog, qPrintable(setup.errorString()));
    QCOMPARE(dialog->owner, handle.toULongLong());
    // The helper does not end by itself within the test, so it is killed and then waited for
    // before its QProcess goes.
    settingsWindow.kill();
    settingsWindow.waitForFinished();
}

QTEST_GUILESS_MAIN(tst_WindowsSetup)
#include "tst_windows_setup.moc"
