#include "deadlines.h"
#include "gnome_user.h"
#include "headless_gnome.h"
#include "settings_file_text.h"
#include "velmora_run.h"

#include <QFile>
#include <QTest>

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
