#include "deadlines.h"
#include "dialog_measures.h"
#include "gnome_user.h"
#include "headless_gnome.h"
#include "settings_file_text.h"
#include "velmora_run.h"

#include <QFile>
#include <QImage>
#include <QTest>

#include <optional>

namespace {

// The title of the window that has the keyboard, as JSON text ("null" for none); empty when the
// shell did not answer.
QString focusedTitle(const HeadlessGnome &gnome)
{
    return gnome
            .evaluate(QStringLiteral("global.display.focus_window"
                                     " && global.display.focus_window.get_title()"))
            .value_or(QString());
}

// The count label as the screen shows it: the dark red box and the digits in it; nothing while
// no dark red is on the screen.
std::optional<QImage> countBox(const HeadlessGnome &gnome)
{
    const QImage screen = gnome.screenshot();
    QRect box;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            if (screen.pixelColor(x, y) == DarkRed)
                box |= QRect(x, y, 1, 1);
        }
    }
    if (box.isEmpty())
        return std::nullopt;
    return screen.copy(box);
}

} // namespace

// The shell places the windows, as the program cannot choose where a Wayland window goes.
class tst_GnomeSetup : public QObject
{
    Q_OBJECT

private slots:
    void setupDialogSaves();
    void invalidSwitchShowsTheBox();
};

void tst_GnomeSetup::setupDialogSaves()
{
    HeadlessGnome gnome;
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    GnomeUser user(gnome);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    VelmoraRun run(gnome);
    QVERIFY(run.start({QStringLiteral("/C")}));
    QVERIFY2(QTest::qWaitFor(
                     [&] { return focusedTitle(gnome) == QStringLiteral("\"Velmora Setup\""); },
                     SoonMilliseconds),
             qPrintable(focusedTitle(gnome) + u' ' + QString::fromLocal8Bit(run.errorOutput())));
    std::optional<QImage> initial;
    QVERIFY(QTest::qWaitFor([&] { return (initial = countBox(gnome)).has_value(); },
                            SoonMilliseconds));
    // Qt makes its window active a round trip after the shell gives it the keyboard; keys before
    // that reach no control, and the mnemonics answer none. End shows when the slider took a key,
    // and may be pressed again until it does, as it leaves the count at the top.
    const bool tookEnd = QTest::qWaitFor(
            [&] {
                if (!user.pressKeys({QStringLiteral("End")}))
                    return false;
                return QTest::qWaitFor(
                        [&] {
                            const auto now = countBox(gnome);
                            return now && *now != *initial;
                        },
                        QuietMilliseconds);
            },
            SoonMilliseconds);
    QVERIFY2(tookEnd, qPrintable(user.lastError()));
    // From the top, 15, down to the first count, 10.
    QVERIFY2(user.pressKeys(QStringList(5, QStringLiteral("Left"))), qPrintable(user.lastError()));
    // Back where it began, which shows that every step was taken.
    QVERIFY(QTest::qWaitFor([&] { return countBox(gnome) == initial; }, SoonMilliseconds));
    QVERIFY2(user.pressKeys(
                     {QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("alt+x")}),
             qPrintable(user.lastError()));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QFile saved(run.settingsFilePath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), SettingsFileText("12"));
}

void tst_GnomeSetup::invalidSwitchShowsTheBox()
{
    HeadlessGnome gnome;
    QVERIFY2(gnome.isReady(), qPrintable(gnome.errorString()));
    GnomeUser user(gnome);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    VelmoraRun run(gnome);
    QVERIFY(run.start({QStringLiteral("/X")}));
    // The box has the keyboard once the shell has shown it: its one button has the focus.
    QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QString title = focusedTitle(gnome);
                         return !title.isEmpty() && title != QStringLiteral("null");
                     },
                     SoonMilliseconds),
             run.errorOutput().constData());
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    QVERIFY2(user.pressKeys({QStringLiteral("space")}), qPrintable(user.lastError()));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 2);
}

QTEST_GUILESS_MAIN(tst_GnomeSetup)
#include "tst_gnome_setup.moc"
