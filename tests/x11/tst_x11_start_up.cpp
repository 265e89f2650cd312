#include "map_watch.h"
#include "saver_steps.h"
#include "velmora_run.h"
#include "virtual_display.h"
#include "xdotool.h"

#include <QTest>

namespace {

const QPoint UserPointer(300, 200);

} // namespace

class tst_X11StartUp : public QObject
{
    Q_OBJECT

private slots:
    void noArgumentsAsksAndEnds();
    void previewEndsWithoutAWindow_data();
    void previewEndsWithoutAWindow();
    void secondInstanceEndsAtOnce();
    void saversOnTwoDisplaysRunSideBySide();
};

void tst_X11StartUp::noArgumentsAsksAndEnds()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    QVERIFY2(placePointer(user, UserPointer), qPrintable(user.lastError()));
    MapWatch watch(display.name());
    QVERIFY(watch.isReady());
    VelmoraRun run(display);
    QVERIFY(run.start({}));

    QList<quint32> boxes;
    QVERIFY(QTest::qWaitFor(
            [&] { return !(boxes = user.findWindows(QStringLiteral("^Velmora$"))).isEmpty(); },
            SoonMilliseconds));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(user.windowsOf(run.pid()), boxes);
    // The box is all that was shown, and it waits for an answer.
    const auto mapped = watch.mappedWindows();
    QVERIFY(mapped);
    QCOMPARE(*mapped, QList<xcb_window_t> {boxes.first()});
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));

    // Without a window manager nothing gives the box the keyboard.
    QVERIFY2(user.focus(boxes.first()), qPrintable(user.lastError()));
    QVERIFY2(user.pressKeys({QStringLiteral("Return")}), qPrintable(user.lastError()));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 2);
    QCOMPARE(user.pointer(), UserPointer);
}

void tst_X11StartUp::previewEndsWithoutAWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("/p 512") << QStringList {QStringLiteral("/p"), QStringLiteral("512")};
    QTest::newRow("/P") << QStringList {QStringLiteral("/P")};
}

void tst_X11StartUp::previewEndsWithoutAWindow()
{
    QFETCH(QStringList, arguments);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    QVERIFY2(placePointer(user, UserPointer), qPrintable(user.lastError()));
    MapWatch watch(display.name());
    QVERIFY(watch.isReady());
    VelmoraRun run(display);
    QVERIFY(run.start(arguments));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    const auto mapped = watch.mappedWindows();
    QVERIFY(mapped);
    QCOMPARE(*mapped, QList<xcb_window_t> {});
    QCOMPARE(user.pointer(), UserPointer);
}

void tst_X11StartUp::secondInstanceEndsAtOnce()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    QVERIFY2(placePointer(user, UserPointer), qPrintable(user.lastError()));
    MapWatch watch(display.name());
    QVERIFY(watch.isReady());
    VelmoraRun first(display);
    QVERIFY(first.start({QStringLiteral("/S")}));
    QVERIFY(user.waitForPointer(display.bottomLeft(), SoonMilliseconds));
    const auto shown = watch.mappedWindows();
    QVERIFY(shown && !shown->isEmpty());

    // One move, which the first absorbs, so that a second parking would show.
    const QPoint moved(0, 100);
    QVERIFY2(placePointer(user, moved), qPrintable(user.lastError()));
    VelmoraRun second(display, first.runtimeDirectory());
    QVERIFY(second.start({QStringLiteral("/S")}));
    QVERIFY(second.waitForExit(SoonMilliseconds));
    QVERIFY(second.exitedNormally());
    QCOMPARE(second.exitCode(), 0);
    const auto mappedSince = watch.mappedWindows();
    QVERIFY(mappedSince);
    QCOMPARE(*mappedSince, *shown);
    QCOMPARE(user.pointer(), moved);

    QVERIFY2(first.keepsRunningFor(QuietMilliseconds), "the first ended with the second");
    QVERIFY2(clicksToEnd(user, first) > 0, qPrintable(user.lastError()));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(user.pointer(), UserPointer);
}

void tst_X11StartUp::saversOnTwoDisplaysRunSideBySide()
{
    // One user, one runtime directory, two X displays: each display gets its saver.
    VirtualDisplay one;
    VirtualDisplay two;
    QVERIFY2(one.isReady() && two.isReady(), qPrintable(one.errorString() + two.errorString()));
    Xdotool userOne(one.name());
    Xdotool userTwo(two.name());
    VelmoraRun first(one);
    VelmoraRun second(two, first.runtimeDirectory());
    QVERIFY(startSaver(one, userOne, first, UserPointer));
    QVERIFY(startSaver(two, userTwo, second, UserPointer));
    QVERIFY(first.keepsRunningFor(QuietMilliseconds));
    QVERIFY(second.keepsRunningFor(0));
}

QTEST_GUILESS_MAIN(tst_X11StartUp)
#include "tst_x11_start_up.moc"
