#include "map_watch.h"
#include "saver_steps.h"
#include "virtual_display.h"
#include "window_probe.h"
#include "wine_run.h"
#include "wine_session.h"
#include "xdotool.h"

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
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    WineSession session;
    QVERIFY2(session.isReady(), qPrintable(session.errorString()));
    MapWatch watch(display.name());
    QVERIFY(watch.isReady());
    // What Windows passes for the preview pane: the switch, then the pane's handle.
    WineRun run(display, session);
    QVERIFY(run.start({QStringLiteral("/p"), QStringLiteral("1234")}));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    const auto mapped = watch.mappedWindows();
    QVERIFY(mapped);
    QCOMPARE(*mapped, QList<xcb_window_t> {});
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
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    WineSession session;
    QVERIFY2(session.isReady(), qPrintable(session.errorString()));
    Xdotool user(display.name());
    WineRun run(display, session);
    QVERIFY(run.start(arguments));

    QString error;
    const auto box = probeWindow(session, display.name(), QStringLiteral("Velmora"), &error);
    QVERIFY2(box, qPrintable(error));
    const auto buttons = box->controlsOf(QStringLiteral("Button"));
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first().text, QStringLiteral("OK"));
    const bool saysWhy = std::any_of(box->controls.begin(), box->controls.end(), [](auto &c) {
        return c.text == QStringLiteral("Invalid command-line parameter.");
    });
    QVERIFY(saysWhy);
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));

    QList<quint32> windows;
    QVERIFY(QTest::qWaitFor(
            [&] { return !(windows = user.findWindows(QStringLiteral("^Velmora$"))).isEmpty(); },
            SoonMilliseconds));
    QVERIFY2(user.focus(windows.first()), qPrintable(user.lastError()));
    QVERIFY2(user.pressKeys({QStringLiteral("Return")}), qPrintable(user.lastError()));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 2);
}

QTEST_GUILESS_MAIN(tst_WindowsStartUp)
#include "tst_windows_start_up.moc"
