#include "busy_cores.h"
#include "drop_census.h"
#include "saver_steps.h"
#include "saver_survey.h"
#include "special_files.h"
#include "window_manager_requests.h"
#include "window_probe.h"
#include "wine_rig.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <optional>

#include <unistd.h>

namespace {

// The tests compare the pointer with this place and with the bottom-left corner, so the two have
// to differ for either check to tell anything.
const QPoint UserPointer(400, 300);

// Starts "/S" with the pointer at UserPointer and returns the saver's one X window once it has
// parked the pointer.
std::optional<quint32> startSaverWindow(WineRig &rig)
{
    if (!startSaver(rig.display, rig.user, rig.run, UserPointer))
        return std::nullopt;
    // Exactly one window is expected. With none or several there is no telling which to focus,
    // close or measure, and the caller's check fails.
    const QList<quint32> windows = rig.user.windowsOf(rig.run.pid());
    if (windows.size() != 1)
        return std::nullopt;
    return windows.first();
}

// Puts a thing of that kind where the settings file goes: no regular file, as Wine sees the
// Linux file system. A link's target is "target" beside it.
bool makeInPlace(const QByteArray &path, const QString &kind)
{
    const QString link = QStringLiteral("link to a ");
    if (kind.startsWith(link)) {
        // The rest of the kind is made first, under the name "target", then the link to it: "link
        // to a pipe" makes a "pipe" there. One level is all this can do, as a link to a link would
        // need the name "target" twice.
        const QByteArray target = path.left(path.lastIndexOf('/') + 1) + "target";
        return makeInPlace(target, kind.mid(link.size()))
                && symlink(target.constData(), path.constData()) == 0;
    }
    // This kind does not begin with "link to a ", so it gets past the branch above. Nothing here
    // makes a file called "nowhere".
    if (kind == u"link that leads nowhere")
        return symlink("nowhere", path.constData()) == 0;
    return makeSpecialFile(path, kind);
}

// Asks again until the count fits, as Wine may take up a change of the X screen with a delay. When
// time runs out, error holds what the probe left there.
bool monitorCountBecomes(WineRig &rig, int count, QString *error)
{
    return QTest::qWaitFor(
            [&] { return probeMonitorCount(rig.session, rig.display.name(), error) == count; },
            SoonMilliseconds);
}

} // namespace

// "/S" under Wine: the drops, the pointer, what ends it and what does not.
class tst_WindowsSaver : public QObject
{
    Q_OBJECT

private slots:
    void showsTenGreyDropsOnBlack();
    void clickEndsAndRestoresThePointer();
    void restoresThePointerUnderLoad();
    void movesEnd();
    void keysDoNothing();
    void closeRequestEnds();
    void secondInstanceEndsAtOnce();
    // Qt Test calls the function ending in _data first and then runs the test of the same name
    // once for each of its rows.
    void settingsFileSetsTheDrops_data();
    void settingsFileSetsTheDrops();
    void noRegularFileGivesTen_data();
    void noRegularFileGivesTen();
    void followsTheMonitorAwayAndBack();
};

void tst_WindowsSaver::showsTenGreyDropsOnBlack()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    // The bare server's weave shows wherever the saver leaves the screen uncovered.
    QVERIFY(takeDropCensus(rig.display.screenshot()).foreignPixels > 0);
    QVERIFY2(startSaver(rig.display, rig.user, rig.run, UserPointer),
             qPrintable(rig.errorString()));
    QCOMPARE(rig.user.pointer(), rig.display.bottomLeft());
    const QString mismatch = dropMismatch(rig.display, rig.run, 10);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // No further wait: this only makes sure that the saver was still there when its drops had been
    // checked.
    QVERIFY(rig.run.keepsRunningFor(0));
}

void tst_WindowsSaver::clickEndsAndRestoresThePointer()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    const QList<QPoint> places {{400, 300}, {0, 0}, {799, 599}, {799, 0}, {123, 456}};
    for (int round = 0; round < 20; ++round) {
        // Each run in the same session, one after the other, as Windows starts a saver.
        WineRun run(rig.display, rig.session);
        const QString failure = clickEndsAndRestores(
                rig.display, rig.user, run, places[round % places.size()], EveryButton[round % 3]);
        QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("round %1 ").arg(round) + failure));
    }
}

void tst_WindowsSaver::restoresThePointerUnderLoad()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    const QList<QPoint> places {{400, 300}, {0, 0}, {799, 599}, {799, 0}, {123, 456}};
    // Gathered rather than failing at the first, so that one run shows how often and from which
    // places the pointer was left behind. A saver that does not start or end still stops the test
    // at once.
    QStringList failures;
    for (int round = 0; round < 100; ++round) {
        WineRun run(rig.display, rig.session);
        const QPoint from = places[round % places.size()];
        const QString where
                = QStringLiteral("round %1 from (%2, %3): ").arg(round).arg(from.x()).arg(from.y());
        QVERIFY2(startSaver(rig.display, rig.user, run, from),
                 qPrintable(where + rig.errorString()));
        int clicks = 0;
        {
            // Loaded only while it ends, where the pointer has been seen left parked about
            // once in a hundred ends: the start costs most of a round, and more so under load.
            const BusyCores busy;
            clicks = clicksToEnd(rig.user, run);
        }
        QVERIFY2(clicks > 0, qPrintable(where + QStringLiteral("the clicks did not end it")));
        // Read only after the saver has ended and the load is gone.
        const QPoint back = rig.user.pointer();
        if (back != from)
            failures.append(where
                            + QStringLiteral("pointer at (%1, %2)").arg(back.x()).arg(back.y()));
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
}

void tst_WindowsSaver::movesEnd()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    QVERIFY2(startSaver(rig.display, rig.user, rig.run, UserPointer),
             qPrintable(rig.errorString()));
    QVERIFY(rig.run.keepsRunningFor(QuietMilliseconds));
    // Down the left edge, where drops have wrapped to the right before they get there. Wine takes
    // a while to end a process that has put the pointer back, and a move made meanwhile is the
    // user's after the end, which stays: each move is made with the saver stopped, and none once
    // it has put the pointer back.
    int moves = 0;
    for (; moves < 4 && rig.run.keepsRunningFor(DesktopUser::MoveSpacingMilliseconds); ++moves) {
        if (!rig.run.pause(SoonMilliseconds))
            break;
        const bool ending = rig.user.pointer() == UserPointer;
        const bool moved = ending || rig.user.moveTo({0, 100 + 100 * moves});
        QVERIFY(rig.run.signal(SIGCONT));
        if (ending)
            break;
        QVERIFY2(moved, qPrintable(rig.errorString()));
    }
    QVERIFY2(rig.run.waitForExit(SoonMilliseconds), "still running after four moves");
    QVERIFY2(moves > 1, "the first move ended it");
    QVERIFY(rig.run.exitedNormally());
    QCOMPARE(rig.run.exitCode(), 0);
    QCOMPARE(rig.user.pointer(), UserPointer);
}

void tst_WindowsSaver::keysDoNothing()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    const auto window = startSaverWindow(rig);
    QVERIFY2(window, qPrintable(rig.errorString()));
    // Without the focus the keys might not reach the saver, and the test would pass for no reason.
    QVERIFY2(rig.user.focus(*window), qPrintable(rig.errorString()));

    // Among them are the keys that by Windows custom close a window (Alt+F4) or open its system
    // menu (Alt+Space).
    QVERIFY2(rig.user.pressKeys({QStringLiteral("Escape"), QStringLiteral("Return"),
                                 QStringLiteral("space"), QStringLiteral("a"),
                                 QStringLiteral("alt+F4"), QStringLiteral("alt+space"),
                                 QStringLiteral("ctrl+c")}),
             qPrintable(rig.errorString()));
    QVERIFY2(rig.run.keepsRunningFor(QuietMilliseconds), "a key ended the display");
    QCOMPARE(rig.user.pointer(), rig.display.bottomLeft());
    QVERIFY(takeDropCensus(rig.display.screenshot()).drops > 0);

    // A click still has to end it, which shows that no key left it stuck, in a menu for example.
    QVERIFY2(clicksToEnd(rig.user, rig.run) > 0, qPrintable(rig.errorString()));
    QCOMPARE(rig.run.exitCode(), 0);
    QCOMPARE(rig.user.pointer(), UserPointer);
}

void tst_WindowsSaver::closeRequestEnds()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    const auto window = startSaverWindow(rig);
    QVERIFY2(window, qPrintable(rig.errorString()));
    // As from a window manager; Wine makes it WM_CLOSE.
    QVERIFY(requestClose(rig.display.connection(), *window));
    QVERIFY(rig.run.waitForExit(SoonMilliseconds));
    QVERIFY(rig.run.exitedNormally());
    QCOMPARE(rig.run.exitCode(), 0);
    // Ending this way restores the pointer just as a click does.
    QCOMPARE(rig.user.pointer(), UserPointer);
}

void tst_WindowsSaver::secondInstanceEndsAtOnce()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    QVERIFY2(startSaver(rig.display, rig.user, rig.run, UserPointer),
             qPrintable(rig.errorString()));

    // In the same Wine session as the first, where the two can know of each other.
    WineRun second(rig.display, rig.session);
    QVERIFY(second.start({QStringLiteral("/S")}));
    QVERIFY(second.waitForExit(SoonMilliseconds));
    QVERIFY(second.exitedNormally());
    QCOMPARE(second.exitCode(), 0);
    // It neither saved the parked pointer nor moved it.
    QCOMPARE(rig.user.pointer(), rig.display.bottomLeft());

    QVERIFY2(rig.run.keepsRunningFor(QuietMilliseconds), "the first ended with the second");
    QVERIFY2(clicksToEnd(rig.user, rig.run) > 0, qPrintable(rig.errorString()));
    QCOMPARE(rig.run.exitCode(), 0);
    // The first still restores the place that it saved, although another instance came and went
    // meanwhile.
    QCOMPARE(rig.user.pointer(), UserPointer);
}

void tst_WindowsSaver::settingsFileSetsTheDrops_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("drops");
    QTest::newRow("5") << QByteArray("[Velmora]\r\n5\r\n") << 5;
    // A number above the limit is cut down to 15; it does not fall back to the ten drops that a
    // missing number of drops would give.
    QTest::newRow("20, beyond fifteen") << QByteArray("[Velmora]\r\n20\r\n") << 15;
}

void tst_WindowsSaver::settingsFileSetsTheDrops()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, drops);
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    // Written before the start, and through the same run that is then started.
    QVERIFY(rig.run.writeSettings(contents));
    QVERIFY2(startSaver(rig.display, rig.user, rig.run, UserPointer),
             qPrintable(rig.errorString()));
    const QString mismatch = dropMismatch(rig.display, rig.run, drops);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_WindowsSaver::noRegularFileGivesTen_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind :
         {"link that leads nowhere", "directory", "character device", "pipe", "socket",
          "link to a directory", "link to a character device", "link to a pipe"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void tst_WindowsSaver::noRegularFileGivesTen()
{
    QFETCH(QString, kind);
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    // symlink() takes the path as bytes, in the encoding of file names.
    QVERIFY(makeInPlace(QFile::encodeName(rig.run.settingsFilePath()), kind));
    // On Linux, opening a pipe for reading waits until somebody writes to it, and nobody does
    // here. That the saver comes up at all is thus part of the test.
    QVERIFY2(startSaver(rig.display, rig.user, rig.run, UserPointer),
             qPrintable(rig.errorString()));
    const QString mismatch = dropMismatch(rig.display, rig.run, 10);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_WindowsSaver::followsTheMonitorAwayAndBack()
{
    WineRig rig;
    QVERIFY2(rig.isReady(), qPrintable(rig.errorString()));
    const auto window = startSaverWindow(rig);
    QVERIFY2(window, qPrintable(rig.errorString()));
    const QRect screen(QPoint(0, 0), rig.display.size());
    // The mode to go back to, noted while the output is still on.
    const QString size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());

    // The only output off, as when the monitor is unplugged: Wine then reports no monitor and a
    // virtual screen at the largest integers.
    QVERIFY(rig.display.runClient(QStringLiteral("xrandr"),
                                  {"--output", "screen", "--off", "--fb", "640x480"}));
    QString error;
    QVERIFY2(monitorCountBecomes(rig, 0, &error), qPrintable(error));
    // It keeps its last place on a screen, rather than one that no input can reach.
    std::optional<ProbedWindow> saver;
    // The last window seen stays in saver after the wait, so that a failure can tell where it was;
    // if the probe found none, its error is shown instead.
    const bool kept = QTest::qWaitFor(
            [&] {
                saver = probeWindow(rig.session, rig.display.name(), QStringLiteral("Velmora"),
                                    &error);
                return saver && saver->rect == screen;
            },
            SoonMilliseconds);
    QVERIFY2(kept,
             qPrintable(saver ? QStringLiteral("the window is at %1, %2 (%3 x %4)")
                                        .arg(saver->rect.x())
                                        .arg(saver->rect.y())
                                        .arg(saver->rect.width())
                                        .arg(saver->rect.height())
                              : error));

    // Without --fb, xrandr fits the X screen to the mode again, undoing the 640x480 from above.
    QVERIFY(rig.display.runClient(QStringLiteral("xrandr"),
                                  {"--output", "screen", "--mode", size}));
    QVERIFY2(monitorCountBecomes(rig, 1, &error), qPrintable(error));
    QVERIFY2(QTest::qWaitFor(
                     [&] { return windowGeometry(rig.display.connection(), *window) == screen; },
                     SoonMilliseconds),
             "the window does not cover the screen again");
    // What Wine drew while no monitor was reported may linger a moment; then drops fall again
    // over the whole screen.
    DropCensus census;
    // The wait leaves its last census behind, for the message and for the comparison with a later
    // screenshot below.
    QVERIFY2(QTest::qWaitFor(
                     [&] {
                         census = takeDropCensus(rig.display.screenshot());
                         return census.foreignPixels == 0 && census.drops > 0;
                     },
                     SoonMilliseconds),
             qPrintable(QStringLiteral("%1 drops, %2 pixels of the screen uncovered")
                                .arg(census.drops)
                                .arg(census.foreignPixels)));
    const DropSurvey survey = surveyDrops(rig.display);
    QVERIFY2(survey.everyShotTaken() && survey.foreignPixels == 0, qPrintable(survey.describe()));
    // Full cover and some drops could also come from a frozen picture; boxes that differ from the
    // earlier census show that the drops move.
    QVERIFY2(takeDropCensus(rig.display.screenshot()).boxes != census.boxes,
             "the drops stand still");
    QVERIFY2(clicksToEnd(rig.user, rig.run) > 0, qPrintable(rig.errorString()));
    QCOMPARE(rig.run.exitCode(), 0);
    // The place saved before the monitor went away has outlasted both changes.
    QCOMPARE(rig.user.pointer(), UserPointer);
}

QTEST_GUILESS_MAIN(tst_WindowsSaver)
#include "tst_windows_saver.moc"
