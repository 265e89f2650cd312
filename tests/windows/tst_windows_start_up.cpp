/*
 * Runs the program with command lines that must not lead to the saver and checks how it ends. The
 * preview switch has to end with status 0 and no window at all, while an unknown or absent switch
 * shows a message box and ends with status 2 once that is answered. Each test builds a rig of its
 * own, so no window or process carries over from one to the next.
 */
#include "map_watch.h"
#include "saver_steps.h"
#include "window_probe.h"
#include "wine_rig.h"

#include <QTest>

#include <algorithm>

// The command line under Wine: what ends at once, and what asks first.
class tst_WindowsStartUp : public QObject
{
    Q_OBJECT

private slots:
    void previewEndsWithoutAWindow();
    void invalidSwitchAsksAndEnds_data();
    void invalidSwitchAsksAndEnds();
};

void tst_WindowsStartUp::previewEndsWithoutAWindow()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    // The watch must stand before the program starts, or a window shown briefly at the beginning
    // would go unnoticed.
    MapWatch watch(rig.display.name());
    QVERIFY(watch.isReady());
    // What Windows passes for the preview pane: the switch, then the pane's handle.
    QVERIFY(rig.run.start({QStringLiteral("/p"), QStringLiteral("1234")}));
    QVERIFY(rig.run.waitForExit(SoonMilliseconds));
    QVERIFY(rig.run.exitedNormally());
    QCOMPARE(rig.run.exitCode(), 0);
    const auto mapped = watch.mappedWindows();
    // An empty optional means that the watch could not tell, which must not pass for "no windows".
    QVERIFY(mapped);
    QVERIFY2(mapped->isEmpty(), "a window was shown");
}

void tst_WindowsStartUp::invalidSwitchAsksAndEnds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("/x") << QStringList {QStringLiteral("/x")};
    // What Explorer's Configure passes.
    QTest::newRow("no argument") << QStringList {};
}

void tst_WindowsStartUp::invalidSwitchAsksAndEnds()
{
    QFETCH(QStringList, arguments);
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    QVERIFY(rig.run.start(arguments));

    QString error;
    const auto box
            = probeWindow(rig.session, rig.display.name(), QStringLiteral("Velmora"), &error);
    QVERIFY2(box, qPrintable(error));
    const auto buttons = box->controlsOf(QStringLiteral("Button"));
    // A single OK button: the box informs and offers no choice.
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first().text, QStringLiteral("OK"));
    const bool saysWhy = std::any_of(box->controls.begin(), box->controls.end(), [](auto &c) {
        return c.text == QStringLiteral("Invalid command-line parameter.");
    });
    QVERIFY(saysWhy);
    // The box must wait for an answer instead of closing by itself.
    QVERIFY(rig.run.keepsRunningFor(QuietMilliseconds));

    QList<quint32> windows;
    QVERIFY(QTest::qWaitFor(
            [&] {
                return !(windows = rig.user.findWindows(QStringLiteral("^Velmora$"))).isEmpty();
            },
            SoonMilliseconds));
    // Return goes to whichever window has the keyboard, so the box is focused first.
    QVERIFY2(rig.user.focus(windows.first()), qPrintable(rig.errorString()));
    QVERIFY2(rig.user.pressKeys({QStringLiteral("Return")}), qPrintable(rig.errorString()));
    QVERIFY(rig.run.waitForExit(SoonMilliseconds));
    QVERIFY(rig.run.exitedNormally());
    QCOMPARE(rig.run.exitCode(), 2);
}

QTEST_GUILESS_MAIN(tst_WindowsStartUp)
#include "tst_windows_start_up.moc"
