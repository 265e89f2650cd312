/*
 * Starts real saver processes with /S on a virtual X server, sets a second client of that server
 * against them and judges the outcome by exit status, error output and where the pointer ends up.
 * A test creates its VirtualDisplay first, because the simulated user, the other client and the
 * saver all connect to it. Savers meant to meet one another share a runtime directory, which a
 * later VelmoraRun takes from an earlier one. What must happen gets up to SoonMilliseconds to come
 * about; what must not happen is watched for during QuietMilliseconds.
 */
#include "map_watch.h"
#include "other_client.h"
#include "saver_steps.h"
#include "test_window.h"
#include "velmora_run.h"
#include "verify_on_failure.h"
#include "virtual_display.h"
#include "window_manager_requests.h"
#include "xdotool.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Away from the bottom left corner, where a running saver parks the pointer, so that a pointer put
// back can be told from one left parked.
const QPoint UserPointer(320, 240);
// The selection by which a saver showing on its own claims the display.
const QByteArray InstanceSelection = "_VELMORA_INSTANCE";

// How many sockets the process has open: a saver waiting for the X server has three, the two
// of its termination signals and the X connection.
int socketsOf(qint64 pid)
{
    // On Linux this directory holds one symbolic link for each open descriptor of the process.
    // Once the process is gone the listing is empty and the count 0, which a caller waiting for
    // three takes as not there yet.
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    int sockets = 0;
    // A socket's link points to a name such as socket:[1234], which is no file on disk. Qt lists
    // such dangling links under QDir::System; without that flag they would be left out and the
    // count would stay 0.
    for (const QFileInfo &entry : descriptors.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        // Qt makes the target an absolute path, so the word stands after a folder name and not at
        // the start.
        if (entry.symLinkTarget().contains(u"socket:"))
            ++sockets;
    }
    return sockets;
}

} // namespace

// What other clients of the X server can do to the saver: hold the grabs it needs, send it
// forged events, and take, drop or void its claim on the display.
class tst_X11OtherClients : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot with the _data ending first and then its partner once per row,
    // matching them by name: rename both or neither.
    void grabHeldElsewhereEndsBeforeParking_data();
    void grabHeldElsewhereEndsBeforeParking();
    void grabLetGoSoonIsTaken();
    void terminationWhileWaitingForAGrabEnds();
    void forgedEventsChangeNothing_data();
    void forgedEventsChangeNothing();
    void closeRequestEnds();
    void windowTakenAwayEnds_data();
    void windowTakenAwayEnds();
    void forgedHostEventsChangeNothing();
    void claimHoldsAgainstOtherClients_data();
    void claimHoldsAgainstOtherClients();
    void foreignOwnerKeepsNoSaverAway();
    void tenStartedAtOnceLeaveExactlyOne();
};

// The first two columns say what the other client holds, the third which of the two the saver must
// name in its message.
void tst_X11OtherClients::grabHeldElsewhereEndsBeforeParking_data()
{
    QTest::addColumn<bool>("keyboard");
    QTest::addColumn<bool>("pointer");
    QTest::addColumn<QByteArray>("named");
    // An open menu holds both; a program dragging something, the pointer alone.
    QTest::newRow("keyboard") << true << false << QByteArray("keyboard");
    QTest::newRow("pointer") << false << true << QByteArray("pointer");
    // With both held the message has to name the keyboard, so a refused keyboard takes precedence
    // over a refused pointer.
    QTest::newRow("both") << true << true << QByteArray("keyboard");
}

// The other client takes its grabs before the saver starts and keeps them to the end, so the saver
// has to give up by itself: status 1, a single line of error output, and the pointer where the
// user had it.
void tst_X11OtherClients::grabHeldElsewhereEndsBeforeParking()
{
    QFETCH(bool, keyboard);
    QFETCH(bool, pointer);
    QFETCH(QByteArray, named);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    const QPoint from = UserPointer;
    QVERIFY2(placePointer(user, from), qPrintable(user.lastError()));
    OtherClient other(display.name());
    QVERIFY(other.isReady());
    if (keyboard)
        QVERIFY(other.grabKeyboard());
    if (pointer)
        QVERIFY(other.grabPointer());

    VelmoraRun run(display);
    QVERIFY(run.start({QStringLiteral("/S")}));
    // The result is kept and not checked at once, because a failing QVERIFY2 returns from the
    // test: a saver still running is first told to end.
    const bool ended = run.waitForExit(SoonMilliseconds);
    if (!ended)
        run.signal(SIGTERM);
    QVERIFY2(ended, "a saver showed that keys pass through or no click ends");
    const QByteArray error = run.errorOutput();
    QVERIFY2(run.exitedNormally(), error.constData());
    QCOMPARE(run.exitCode(), 1);
    // One newline means one line. In the row "pointer", for example, that line must contain "holds
    // the pointer".
    QVERIFY2(error.count('\n') == 1 && error.contains("holds the " + named), error.constData());
    QCOMPARE(user.pointer(), from);
}

// The counterpart of the test above: here the grabs are released while the saver is still trying,
// and it must go on to run as usual.
void tst_X11OtherClients::grabLetGoSoonIsTaken()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    const QPoint from = UserPointer;
    QVERIFY2(placePointer(user, from), qPrintable(user.lastError()));
    OtherClient other(display.name());
    QVERIFY(other.isReady());
    // Both are held before the saver starts, so its first attempt is bound to be refused.
    QVERIFY(other.grabKeyboard() && other.grabPointer());
    VelmoraRun run(display);
    QVERIFY(run.start({QStringLiteral("/S")}));
    // Let go once the saver shows, as a menu closes: the saver is trying by then.
    QVERIFY(QTest::qWaitFor([&] { return !user.windowsOf(run.pid()).isEmpty(); },
                            SoonMilliseconds));
    // The window is up but the pointer has not moved: parking has to wait until the grabs are won.
    QCOMPARE(user.pointer(), from);
    other.ungrab();

    // The pointer's arrival in the corner is the sign that the saver has got past its grabs; the
    // checks on the other client make sense from here on.
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds), "the saver gave up");
    QVERIFY(run.keepsRunningFor(0));
    // Both are the saver's now: no other client gets either.
    QVERIFY(!other.grabKeyboard());
    QVERIFY(!other.grabPointer());
    // A count above 0 means that the clicks ended the saver.
    QVERIFY2(clicksToEnd(user, run) > 0, qPrintable(user.lastError()));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), from);
}

// Holding the keyboard alone is enough to keep the saver trying. SIGTERM must get through during
// that time and lead to status 0 without a message, where giving up would lead to status 1 and a
// line of error output.
void tst_X11OtherClients::terminationWhileWaitingForAGrabEnds()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    QVERIFY2(placePointer(user, UserPointer), qPrintable(user.lastError()));
    OtherClient other(display.name());
    QVERIFY(other.isReady() && other.grabKeyboard());
    // Set up before the saver starts, so that the mapping of its window falls within the watch.
    MapWatch watch(display.name());
    QVERIFY(watch.isReady());
    VelmoraRun run(display);
    QVERIFY(run.start({QStringLiteral("/S")}));
    // Shown, so trying for the grab, for about a second from now.
    QVERIFY(QTest::qWaitFor(
            [&] {
                // An answer without a value counts as no window yet, so the wait goes on until its
                // time is up.
                const auto mapped = watch.mappedWindows();
                return mapped && !mapped->isEmpty();
            },
            SoonMilliseconds));
    // This has to arrive while the saver is still trying. Once it had given up, the status would
    // be 1 and the check below would fail.
    QVERIFY(run.signal(SIGTERM));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    const QByteArray error = run.errorOutput();
    QVERIFY2(run.exitedNormally(), error.constData());
    // Ended as asked, not as after giving up.
    QVERIFY2(run.exitCode() == 0 && error.isEmpty(),
             qPrintable(QStringLiteral("status %1: %2")
                                .arg(run.exitCode())
                                .arg(QString::fromLocal8Bit(error))));
    QCOMPARE(user.pointer(), UserPointer);
}

void tst_X11OtherClients::forgedEventsChangeNothing_data()
{
    QTest::addColumn<QString>("forged");
    QTest::newRow("the root shrunk to 10 x 10") << QStringLiteral("resize");
    QTest::newRow("a click") << QStringLiteral("click");
    QTest::newRow("four moves") << QStringLiteral("moves");
}

// Real input ends a saver, but the same events sent by another client must not. After the forgery
// the test looks at the window, the pointer and the reaction to real clicks, so a saver that
// merely went deaf would not pass.
void tst_X11OtherClients::forgedEventsChangeNothing()
{
    QFETCH(QString, forged);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    QVERIFY2(startSaver(display, user, run, UserPointer), qPrintable(user.lastError()));
    // Looked up while the saver shows, and checked before use: the optional is empty if no window
    // was found.
    const std::optional<quint32> window = saverWindow(user, run);
    QVERIFY(window);
    OtherClient other(display.name());
    QVERIFY(other.isReady());

    if (forged == u"resize") {
        // The screen keeps its real size; the event just claims otherwise. A saver that believed
        // it would shrink its window to 10 x 10, which the geometry check below would catch.
        QVERIFY(other.sendConfigureNotify(display.root(), display.root(), {10, 10}));
    } else if (forged == u"click") {
        QVERIFY(other.sendButtonPress(*window, {400, 300}));
    } else {
        // The moves go to x = 100, 150, 200 and 250. Three real moves after parking end a saver,
        // as thirdMoveEnds shows, so four would be more than enough if they counted.
        for (int move = 0; move < 4; ++move)
            QVERIFY(other.sendMotion(*window, {100 + 50 * move, 300}));
    }
    QVERIFY2(run.keepsRunningFor(QuietMilliseconds), "a forged event ended the saver");
    QCOMPARE(windowGeometry(display.connection(), *window), QRect(QPoint(0, 0), display.size()));
    // Still parked, so the saver has not begun to put the pointer back either.
    QCOMPARE(user.pointer(), display.bottomLeft());
    QVERIFY2(clicksToEnd(user, run) > 0, qPrintable(user.lastError()));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), UserPointer);
}

void tst_X11OtherClients::closeRequestEnds()
{
    // A window manager's close request comes as a client message, which X marks as sent by a
    // client, as it marks forged events: this one must still count.
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    QVERIFY2(startSaver(display, user, run, UserPointer), qPrintable(user.lastError()));
    const std::optional<quint32> window = saverWindow(user, run);
    QVERIFY(window);
    // The test sends the request itself, over the display's own connection, in place of a window
    // manager.
    QVERIFY(requestClose(display.connection(), *window));
    QVERIFY2(run.waitForExit(SoonMilliseconds), "the close request did not end the saver");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), UserPointer);
}

void tst_X11OtherClients::windowTakenAwayEnds_data()
{
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("unmapped") << false;
    QTest::newRow("destroyed") << true;
}

void tst_X11OtherClients::windowTakenAwayEnds()
{
    // X lets any client do it; the grabs go with the window.
    QFETCH(bool, destroyed);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun first(display);
    QVERIFY2(startSaver(display, user, first, UserPointer), qPrintable(user.lastError()));
    // Its id has to be known before the other client can unmap or destroy it.
    const std::optional<quint32> window = saverWindow(user, first);
    QVERIFY(window);
    OtherClient other(display.name());
    QVERIFY(other.isReady());
    QVERIFY(destroyed ? other.destroyWindow(*window) : other.unmapWindow(*window));
    QVERIFY2(first.waitForExit(SoonMilliseconds), "the saver runs on unseen");
    QVERIFY(first.exitedNormally());
    QCOMPARE(first.exitCode(), 0);
    // The pointer has to come back although the window, and the grabs with it, went first: putting
    // it back must not depend on either.
    QCOMPARE(user.pointer(), UserPointer);

    // Nothing of it keeps the next saver away, as a launcher starts it.
    VelmoraRun second(display, first.runtimeDirectory());
    // The second run uses the first one's runtime directory, so anything the first left there, or
    // in the X server, would be in its way.
    QVERIFY2(startSaver(display, user, second, UserPointer), qPrintable(user.lastError()));
    QVERIFY2(clicksToEnd(user, second) > 0, qPrintable(user.lastError()));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(user.pointer(), UserPointer);
}

// The saver here draws inside a window of another program, named to it by XSCREENSAVER_WINDOW.
// Forged news that this host has shrunk or gone must leave it running at its full size.
void tst_X11OtherClients::forgedHostEventsChangeNothing()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    const QRect geometry(100, 100, 400, 300);
    TestWindow host(display.name(), geometry, qRgb(40, 90, 160));
    QVERIFY(host.isReady());
    VelmoraRun run(display);
    // Set before start, since a process receives its environment when it is started.
    run.setEnvironmentVariable(QStringLiteral("XSCREENSAVER_WINDOW"), host.hexId());
    QVERIFY(run.start({QStringLiteral("/S")}));
    // A child's place is relative to its parent: a saver filling the host stands at (0, 0) with
    // 400 x 300, not at (100, 100). The comparison also demands that it be the host's one child.
    const QList<QRect> covering {QRect({0, 0}, geometry.size())};
    QVERIFY(QTest::qWaitFor([&] { return host.children() == covering; }, SoonMilliseconds));

    OtherClient other(display.name());
    QVERIFY(other.isReady());
    QVERIFY(other.sendConfigureNotify(host.id(), host.id(), {10, 10}));
    // The host still exists; just the notice says that it was destroyed.
    QVERIFY(other.sendDestroyNotify(host.id(), host.id()));
    QVERIFY2(run.keepsRunningFor(QuietMilliseconds), "a forged destruction ended the saver");
    QCOMPARE(host.children(), covering);
    // No simulated user takes part in this test, so a signal ends the saver.
    QVERIFY(run.signal(SIGTERM));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QCOMPARE(run.exitCode(), 0);
}

void tst_X11OtherClients::claimHoldsAgainstOtherClients_data()
{
    QTest::addColumn<QString>("attack");
    QTest::newRow("the owner window destroyed") << QStringLiteral("destroy");
    QTest::newRow("the claim taken and let go") << QStringLiteral("take and drop");
    QTest::newRow("the claim taken and kept") << QStringLiteral("take");
}

// The claim is ownership of an X selection, which any client can take over and which lapses when
// the owning window is destroyed. After each kind of loss the saver must claim again, and a second
// saver must then step back in its favour.
void tst_X11OtherClients::claimHoldsAgainstOtherClients()
{
    QFETCH(QString, attack);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun first(display);
    QVERIFY2(startSaver(display, user, first, UserPointer), qPrintable(user.lastError()));
    OtherClient other(display.name());
    QVERIFY(other.isReady());
    // Read before the attack: it is the window to destroy, and afterwards the one that a new owner
    // is compared with.
    const std::optional<xcb_window_t> claimed = other.selectionOwner(InstanceSelection);
    QVERIFY(claimed && *claimed != XCB_NONE);

    if (attack == u"destroy") {
        QVERIFY(other.destroyWindow(*claimed));
    } else {
        // The row "take" stops here with the other client as owner; "take and drop" goes on to
        // leave the selection without any owner.
        QVERIFY(other.takeSelection(InstanceSelection));
        if (attack == u"take and drop")
            QVERIFY(other.dropSelection(InstanceSelection));
    }
    // The first saver claims the display again.
    QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // The claim counts as renewed when there is an owner and it is not the
                         // other client. After "destroy" it must also differ from the old window;
                         // after the other two attacks the old window still exists and may claim
                         // again.
                         const std::optional<xcb_window_t> owner
                                 = other.selectionOwner(InstanceSelection);
                         return owner && *owner != XCB_NONE && *owner != other.window()
                                 && (attack != u"destroy" || *owner != *claimed);
                     },
                     SoonMilliseconds),
             "the claim was not made again");
    // Neither the parking place nor UserPointer, so the checks below can tell the three places
    // apart. The first saver has to outlast this move.
    const QPoint moved(0, 100);
    QVERIFY2(placePointer(user, moved), qPrintable(user.lastError()));
    VelmoraRun second(display, first.runtimeDirectory());
    QVERIFY(second.start({QStringLiteral("/S")}));
    QVERIFY2(second.waitForExit(SoonMilliseconds), "a second saver runs beside the first");
    // Finding another saver at work is no error: the second leaves with status 0 and the pointer
    // stays at (0, 100).
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(user.pointer(), moved);
    QVERIFY(first.keepsRunningFor(0));
    QVERIFY2(clicksToEnd(user, first) > 0, qPrintable(user.lastError()));
    // Back to where the pointer was before the first saver started, not to (0, 100), where it was
    // moved meanwhile.
    QCOMPARE(user.pointer(), UserPointer);
}

void tst_X11OtherClients::foreignOwnerKeepsNoSaverAway()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    OtherClient other(display.name());
    QVERIFY(other.isReady());
    // Taken before any saver runs, so the saver finds the selection owned by a client that is not
    // one of its kind. An owner alone must not count as proof of a running saver.
    QVERIFY(other.takeSelection(InstanceSelection));
    VelmoraRun run(display);
    QVERIFY2(startSaver(display, user, run, UserPointer), "a client that is no saver kept it away");
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    QVERIFY2(clicksToEnd(user, run) > 0, qPrintable(user.lastError()));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(user.pointer(), UserPointer);
}

void tst_X11OtherClients::tenStartedAtOnceLeaveExactlyOne()
{
    constexpr int Savers = 10;
    // Whether two of them meet in the very moment of the claim is chance: a few rounds make it
    // near certain that a claim that could be shared would be.
    constexpr int Rounds = 4;
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    OtherClient gate(display.name());
    QVERIFY(gate.isReady());
    for (int round = 1; round <= Rounds; ++round) {
        QVERIFY2(placePointer(user, UserPointer), qPrintable(user.lastError()));
        // New in each round, so the runs of the last round are destroyed and a new runtime
        // directory is in use.
        std::vector<std::unique_ptr<VelmoraRun>> runs;
        // This run comes first because the others borrow its runtime directory. The loop starts at
        // 1 and adds nine, which makes ten.
        runs.push_back(std::make_unique<VelmoraRun>(display));
        for (int i = 1; i < Savers; ++i)
            runs.push_back(std::make_unique<VelmoraRun>(display, runs.front()->runtimeDirectory()));

        // While the server is held, each saver connects and waits for it; let go, they all
        // claim the display within the same moment.
        QVERIFY(gate.grabServer());
        for (const auto &run : runs)
            QVERIFY(run->start({QStringLiteral("/S")}));
        // Kept in a variable so that the server is let go before the check: a QVERIFY here would
        // return from the test with the server still held.
        const bool allWaiting = QTest::qWaitFor(
                [&] {
                    return std::all_of(runs.begin(), runs.end(),
                                       [](const auto &run) { return socketsOf(run->pid()) >= 3; });
                },
                SoonMilliseconds);
        QVERIFY(gate.ungrabServer());
        QVERIFY2(allWaiting, "not every saver reached the server");

        // A wait of 0 milliseconds asks just whether the process is alive now.
        auto running = [&] {
            return std::count_if(runs.begin(), runs.end(),
                                 [](const auto &run) { return run->keepsRunningFor(0); });
        };
        // Waits for one or none, so that a round in which they all gave way ends the wait too. The
        // quiet time then lets a late departure happen before the count must be exactly 1.
        QVERIFY(QTest::qWaitFor([&] { return running() <= 1; }, SoonMilliseconds));
        QTest::qWait(QuietMilliseconds);
        QCOMPARE(running(), 1);
        // The two stars go from the iterator to the pointer and on to the run. The count of 1 was
        // checked first, because the end iterator must not be dereferenced.
        VelmoraRun &survivor = **std::find_if(
                runs.begin(), runs.end(), [](const auto &run) { return run->keepsRunningFor(0); });
        // The other nine must have left with status 0, like the second saver in
        // claimHoldsAgainstOtherClients.
        for (const auto &run : runs) {
            if (run.get() != &survivor)
                VERIFY_ON_FAILURE(
                        run->exitCode() == 0,
                        qPrintable(QStringLiteral("round %1: status %2: %3")
                                           .arg(round)
                                           .arg(run->exitCode())
                                           .arg(QString::fromLocal8Bit(run->errorOutput()))));
        }
        // The survivor must have become a working saver: pointer parked, ended by clicks, pointer
        // put back.
        QVERIFY(user.waitForPointer(display.bottomLeft(), SoonMilliseconds));
        QVERIFY2(clicksToEnd(user, survivor) > 0, qPrintable(user.lastError()));
        QCOMPARE(survivor.exitCode(), 0);
        QCOMPARE(user.pointer(), UserPointer);
    }
}

// Creates a QCoreApplication, so the test program itself needs no display. The moc file is
// included below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(tst_X11OtherClients)
#include "tst_x11_other_clients.moc"
