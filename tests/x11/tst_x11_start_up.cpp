/*
 * Starts the program under unusual conditions and checks its windows, exit status, error output
 * and the pointer's position: no or odd arguments, a second instance, no display, bad standard
 * streams and too few descriptors. A test sets up a virtual display, places the pointer where
 * needed, prepares the environment, starts the run and judges it after it has ended. A MapWatch
 * has to be ready before the start, or windows mapped early would be missed. Instances meant to
 * meet are given the first one's runtime directory, and a run's streams and environment must be
 * changed before it starts.
 */
#include "live_processes.h"
#include "map_watch.h"
#include "saver_steps.h"
#include "setup_steps.h"
#include "velmora_run.h"
#include "virtual_display.h"
#include "window_manager_requests.h"
#include "xdotool.h"

#include <QFile>
#include <QTest>

#include <csignal>
#include <optional>
#include <utility>

namespace {

// Where the user's pointer stands before the program starts. It is neither the bottom left corner,
// where the saver parks the pointer, nor the (0, 100) used below, so the three cannot be confused.
const QPoint UserPointer(300, 200);

// The program's message boxes once one is up; empty when none came up in time.
QList<quint32> waitForMessageBoxes(Xdotool &user)
{
    // Assigned inside the polling condition, so the search that succeeded is also the one
    // returned. The anchored title keeps the "Velmora Setup" dialog out.
    QList<quint32> boxes;
    if (!QTest::qWaitFor(
                [&] { return !(boxes = user.findWindows(QStringLiteral("^Velmora$"))).isEmpty(); },
                SoonMilliseconds))
        return {};
    return boxes;
}

// Without a window manager nothing gives the box the keyboard.
bool answerWithReturn(Xdotool &user, quint32 box)
{
    // Return is sent only if the focus request succeeded; otherwise the key could go to another
    // window.
    return user.focus(box) && user.pressKeys({QStringLiteral("Return")});
}

} // namespace

// The exit statuses expected here are 0 for an orderly end, 1 when the display or the descriptors
// fail, 2 after the usage box and 3 for a bad host window.
class tst_X11StartUp : public QObject
{
    Q_OBJECT

private slots:
    void noArgumentsAsksAndEnds();
    void previewEndsWithoutAWindow_data();
    void previewEndsWithoutAWindow();
    void secondInstanceEndsAtOnce();
    void saversOnTwoDisplaysRunSideBySide();
    void secondInstanceUnderAnotherNameEndsAtOnce_data();
    void secondInstanceUnderAnotherNameEndsAtOnce();
    void noDisplayIsNamedAndEnds_data();
    void noDisplayIsNamedAndEnds();
    void usageGoesToATerminal_data();
    void usageGoesToATerminal();
    void saverStartsNoOtherProcess();
    void badStandardStreamsChangeNothing_data();
    void badStandardStreamsChangeNothing();
    void tooFewDescriptorsEndBeforeParking_data();
    void tooFewDescriptorsEndBeforeParking();
    void descriptorsTakenAwayEndWithThePointerBack();
};

void tst_X11StartUp::noArgumentsAsksAndEnds()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    QVERIFY2(placePointer(user, UserPointer), qPrintable(user.lastError()));
    // Records windows as they are mapped, so it also catches one that has vanished again by the
    // time of the check, which a search by title would miss.
    MapWatch watch(display.name());
    QVERIFY(watch.isReady());
    VelmoraRun run(display);
    QVERIFY(run.start({}));

    const QList<quint32> boxes = waitForMessageBoxes(user);
    QCOMPARE(boxes.size(), 1);
    // Ties the box found by its title to this very process and shows that the process has no other
    // window.
    QCOMPARE(user.windowsOf(run.pid()), boxes);
    // The box is all that was shown, and it waits for an answer.
    const auto mapped = watch.mappedWindows();
    // An empty optional means that the watch itself failed, which is not the same as an empty list
    // of windows.
    QVERIFY(mapped);
    QCOMPARE(*mapped, QList<xcb_window_t> {boxes.first()});
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));

    QVERIFY2(answerWithReturn(user, boxes.first()), qPrintable(user.lastError()));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 2);
    QCOMPARE(user.pointer(), UserPointer);
    // A launcher's log is no terminal: the usage line stays out of it.
    QVERIFY(!run.errorOutput().contains("/S"));
}

void tst_X11StartUp::previewEndsWithoutAWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Both letter cases of the switch, with and without a second argument.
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
    // Read after the process has ended, so the list is complete. It must be empty: the preview may
    // not show a window even for a moment.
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
    // The pointer in the bottom left corner is the sign that the first saver has parked it and is
    // up.
    QVERIFY(user.waitForPointer(display.bottomLeft(), SoonMilliseconds));
    // The first saver's windows are the baseline. The list grows from the start of the watch, so
    // finding it unchanged later proves that the second instance mapped nothing.
    const auto shown = watch.mappedWindows();
    QVERIFY(shown && !shown->isEmpty());

    // One move, which the first absorbs, so that a second parking would show.
    const QPoint moved(0, 100);
    QVERIFY2(placePointer(user, moved), qPrintable(user.lastError()));
    // Sharing the runtime directory puts both instances in the same surroundings, as two starts by
    // one user would be.
    VelmoraRun second(display, first.runtimeDirectory());
    QVERIFY(second.start({QStringLiteral("/S")}));
    QVERIFY(second.waitForExit(SoonMilliseconds));
    QVERIFY(second.exitedNormally());
    QCOMPARE(second.exitCode(), 0);
    const auto mappedSince = watch.mappedWindows();
    QVERIFY(mappedSince);
    QCOMPARE(*mappedSince, *shown);
    // Had the second instance parked the pointer, it would be in the bottom left corner and no
    // longer at (0, 100).
    QCOMPARE(user.pointer(), moved);

    QVERIFY2(first.keepsRunningFor(QuietMilliseconds), "the first ended with the second");
    QVERIFY2(clicksToEnd(user, first) > 0, qPrintable(user.lastError()));
    QCOMPARE(first.exitCode(), 0);
    // The first saver puts the pointer back to (300, 200), where it stood before the start, and
    // not to the (0, 100) it was moved to in between.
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
    // With the runtime directory shared, only the display tells the two apart. A check for a
    // running instance that looked at the user or the folder alone would end this one.
    VelmoraRun second(two, first.runtimeDirectory());
    QVERIFY(startSaver(one, userOne, first, UserPointer));
    QVERIFY(startSaver(two, userTwo, second, UserPointer));
    QVERIFY(first.keepsRunningFor(QuietMilliseconds));
    // A wait of 0 is enough, since the second saver has been running through the whole of the wait
    // above.
    QVERIFY(second.keepsRunningFor(0));
}

// The first two rows spell the display differently: for ":7" they give ":7.0" and "unix:7". The
// other two keep its name but give the second instance a runtime directory of its own, or none, so
// the first must be found by the display and not by a file in that folder.
void tst_X11StartUp::secondInstanceUnderAnotherNameEndsAtOnce_data()
{
    QTest::addColumn<QString>("screenSuffix");
    QTest::addColumn<QString>("hostPrefix");
    QTest::addColumn<bool>("ownRuntimeDirectory");
    QTest::addColumn<bool>("runtimeDirectorySet");
    QTest::newRow(":N.0") << QStringLiteral(".0") << QString() << false << true;
    QTest::newRow("unix:N") << QString() << QStringLiteral("unix") << false << true;
    QTest::newRow("another runtime folder") << QString() << QString() << true << true;
    QTest::newRow("no runtime folder") << QString() << QString() << true << false;
}

void tst_X11StartUp::secondInstanceUnderAnotherNameEndsAtOnce()
{
    QFETCH(QString, screenSuffix);
    QFETCH(QString, hostPrefix);
    QFETCH(bool, ownRuntimeDirectory);
    QFETCH(bool, runtimeDirectorySet);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun first(display);
    QVERIFY2(startSaver(display, user, first, UserPointer), qPrintable(user.lastError()));
    // One move, which the first absorbs, so that a second parking would show.
    const QPoint moved(0, 100);
    QVERIFY2(placePointer(user, moved), qPrintable(user.lastError()));

    // The same display, named otherwise.
    VelmoraRun second(display, ownRuntimeDirectory ? QString() : first.runtimeDirectory());
    second.setEnvironmentVariable(QStringLiteral("DISPLAY"),
                                  hostPrefix + display.name() + screenSuffix);
    if (!runtimeDirectorySet)
        second.removeEnvironmentVariable(QStringLiteral("XDG_RUNTIME_DIR"));
    QVERIFY(second.start({QStringLiteral("/S")}));
    // Waits for the second to end by itself; a time-out means that it took the display for a free
    // one.
    QVERIFY2(second.waitForExit(SoonMilliseconds), "a second saver runs on the display");
    QVERIFY(second.exitedNormally());
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(user.pointer(), moved);
    // The second must give way without disturbing the first, which still has to react to clicks
    // and restore the pointer.
    QVERIFY(first.keepsRunningFor(0));
    QVERIFY(clicksToEnd(user, first) > 0);
    QCOMPARE(user.pointer(), UserPointer);
}

void tst_X11StartUp::noDisplayIsNamedAndEnds_data()
{
    // The optional tells a variable that is not set (nullopt) from one that is set but empty
    // (QString()).
    QTest::addColumn<std::optional<QString>>("displayName");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("platformChosen");
    // -displayfd hands out the lowest free numbers, so no test server has this one.
    const QList<std::pair<const char *, std::optional<QString>>> displays {
            {"unset", std::nullopt},
            {"empty", QString()},
            {"dead", QStringLiteral(":59999")},
            {"garbage", QStringLiteral("no display here")}};
    for (const auto &[what, name] : displays) {
        // With a display, /P would end with 0 and an unusable switch would lead to the usage box.
        // Here each of the four must give status 1, so the display is checked before the switch is
        // acted on. The loops make 4 displays * 4 arguments * 2 = 32 rows.
        for (const char *argument : {"/S", "/C", "/P", "/x"}) {
            QTest::addRow("%s, %s", what, argument)
                    << name << QString::fromLatin1(argument) << true;
            // As users run it: neither QT_QPA_PLATFORM nor XDG_SESSION_TYPE says X11.
            QTest::addRow("%s, %s, no platform or session type", what, argument)
                    << name << QString::fromLatin1(argument) << false;
        }
    }
}

void tst_X11StartUp::noDisplayIsNamedAndEnds()
{
    QFETCH(std::optional<QString>, displayName);
    QFETCH(QString, argument);
    QFETCH(bool, platformChosen);
    // VelmoraRun is built on a working display; the row's DISPLAY replaces that display's name
    // further down.
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    VelmoraRun run(display);
    if (!platformChosen) {
        run.removeEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"));
        run.removeEnvironmentVariable(QStringLiteral("XDG_SESSION_TYPE"));
    }
    // Removing the variable and setting it to an empty text are separate cases, though both must
    // lead to the same message.
    if (displayName)
        run.setEnvironmentVariable(QStringLiteral("DISPLAY"), *displayName);
    else
        run.removeEnvironmentVariable(QStringLiteral("DISPLAY"));
    QVERIFY(run.start({argument}));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    const QByteArray error = run.errorOutput();
    QVERIFY2(run.exitedNormally(), error.constData());
    QCOMPARE(run.exitCode(), 1);
    // One line and no more, closed by a line end: warnings from Qt or a second message would fail
    // here.
    QCOMPARE(error.count('\n'), 1);
    QVERIFY(error.endsWith('\n'));
    // A name that was given must come back in quotes, such as ":59999" with the marks around it.
    // If it was unset or empty there is nothing to quote, and the message has to name the DISPLAY
    // variable instead.
    QVERIFY2(error.contains(displayName && !displayName->isEmpty()
                                    ? ('"' + displayName->toUtf8() + '"')
                                    : QByteArray("DISPLAY")),
             error.constData());
}

void tst_X11StartUp::usageGoesToATerminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--help") << QStringList {QStringLiteral("--help")};
    QTest::newRow("-h") << QStringList {QStringLiteral("-h")};
    QTest::newRow("none") << QStringList {};
}

void tst_X11StartUp::usageGoesToATerminal()
{
    QFETCH(QStringList, arguments);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    // The usage line is written only when error output is a terminal; noArgumentsAsksAndEnds()
    // checks the opposite case.
    QVERIFY(run.giveErrorOutputATerminal());
    QVERIFY(run.start(arguments));

    // The box comes up all the same, and the status is the same.
    const QList<quint32> boxes = waitForMessageBoxes(user);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(answerWithReturn(user, boxes.first()), qPrintable(user.lastError()));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 2);
    const QByteArray output = run.terminalOutput();
    // Picks out the lines that mention /S, since a terminal may also receive other output. Exactly
    // one may do so, and it must name /C and /P as well.
    QList<QByteArray> usage;
    for (const QByteArray &line : output.split('\n')) {
        if (line.contains("/S"))
            usage.append(line);
    }
    QVERIFY2(usage.size() == 1, output.constData());
    QVERIFY2(usage.first().contains("/C") && usage.first().contains("/P"), output.constData());
}

void tst_X11StartUp::saverStartsNoOtherProcess()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    // No session bus, so that nothing of ours could go and start one.
    run.removeEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QVERIFY2(startSaver(display, user, run, UserPointer), qPrintable(user.lastError()));
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    // Whatever it started would have its runtime directory, which is the run's alone; the check
    // must see the saver itself by it.
    const QByteArray runtime = "XDG_RUNTIME_DIR=" + QFile::encodeName(run.runtimeDirectory());
    // A first search that leaves nobody out. If it did not find the saver, the empty result of the
    // next one would prove nothing.
    QCOMPARE(processesWithEnvironment(runtime, 0), QList<qint64> {run.pid()});
    // The saver's own process is left out this time, so whatever remained would be something it
    // had started.
    QCOMPARE(processesWithEnvironment(runtime, run.pid()), QList<qint64> {});
    QVERIFY(clicksToEnd(user, run) > 0);
    QCOMPARE(run.exitCode(), 0);
}

void tst_X11StartUp::badStandardStreamsChangeNothing_data()
{
    QTest::addColumn<VelmoraRun::BadStreams>("streams");
    QTest::addColumn<QString>("run");
    QTest::addColumn<int>("status");
    // Three ways in which writing a message can go wrong. A closed stream has no descriptor, and
    // its number goes to the next file opened; a broken pipe raises SIGPIPE; a full pipe blocks
    // the writer.
    const std::pair<const char *, VelmoraRun::BadStreams> kinds[] = {
            {"all closed", VelmoraRun::BadStreams::Closed},
            {"error output a broken pipe", VelmoraRun::BadStreams::BrokenPipe},
            {"error output a full pipe", VelmoraRun::BadStreams::FullPipe},
    };
    // Each has something to say on standard error: the failure, or Qt's warning that the
    // runtime folder is not set.
    for (const auto &[what, streams] : kinds) {
        // Four runs for each kind of stream make 12 rows. The name in the second column selects
        // the branch in the test, so the two must be spelt alike.
        QTest::addRow("%s, no display", what) << streams << "no display" << 1;
        QTest::addRow("%s, bad host window", what) << streams << "bad host window" << 3;
        QTest::addRow("%s, saver", what) << streams << "saver" << 0;
        QTest::addRow("%s, setup", what) << streams << "setup" << 0;
    }
}

void tst_X11StartUp::badStandardStreamsChangeNothing()
{
    QFETCH(VelmoraRun::BadStreams, streams);
    QFETCH(QString, run);
    QFETCH(int, status);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    QVERIFY2(placePointer(user, UserPointer), qPrintable(user.lastError()));
    VelmoraRun velmora(display);
    // Has to precede the start, as the program inherits its standard streams.
    QVERIFY(velmora.giveBadStandardStreams(streams));
    velmora.removeEnvironmentVariable(QStringLiteral("XDG_RUNTIME_DIR"));

    // These two runs fail during start-up and end by themselves, so there is no window to wait
    // for. An unusable host window number gives status 3, a missing display 1.
    if (run == u"no display" || run == u"bad host window") {
        if (run == u"no display")
            velmora.setEnvironmentVariable(QStringLiteral("DISPLAY"), QStringLiteral(":59999"));
        else
            velmora.setEnvironmentVariable(QStringLiteral("XSCREENSAVER_WINDOW"),
                                           QStringLiteral("abc"));
        QVERIFY(velmora.start({QStringLiteral("/S")}));
    } else if (run == u"saver") {
        // Unlike the other branches, this one comes to the wait below with its program already
        // ended by the clicks.
        QVERIFY2(startSaver(display, user, velmora, UserPointer), qPrintable(user.lastError()));
        QVERIFY(velmora.keepsRunningFor(QuietMilliseconds));
        QVERIFY(clicksToEnd(user, velmora) > 0);
        QCOMPARE(user.pointer(), UserPointer);
    } else {
        const std::optional<quint32> window
                = startSetup(display, user, velmora, {QStringLiteral("/C")});
        QVERIFY2(window, qPrintable(user.lastError()));
        // Staying up for a while shows that the warning written at the start neither ended nor
        // replaced the dialog.
        QVERIFY(velmora.keepsRunningFor(QuietMilliseconds));
        QVERIFY(requestClose(display.connection(), *window));
    }
    // All the branches meet here. A program stuck in a write to the full pipe would fail this
    // wait.
    QVERIFY(velmora.waitForExit(SoonMilliseconds));
    // SIGPIPE kills a process that does not handle it, which would count as an abnormal end.
    QVERIFY(velmora.exitedNormally());
    QCOMPARE(velmora.exitCode(), status);
}

// Descriptors are numbered from 0, so a limit of 4 leaves only number 3 after the standard
// streams, and a socket pair needs two. With 5 the pair takes 3 and 4 and the X connection finds
// none; with 6 the connection takes 5 and the timer is refused.
void tst_X11StartUp::tooFewDescriptorsEndBeforeParking_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("reason");
    // Past the three standard streams, what each limit leaves the program short of.
    QTest::newRow("4: the signals' socket pair") << 4 << QByteArray("termination signals");
    QTest::newRow("5: the X connection") << 5 << QByteArray("cannot open the X display");
    QTest::newRow("6: the tick timer") << 6 << QByteArray("timer");
}

void tst_X11StartUp::tooFewDescriptorsEndBeforeParking()
{
    QFETCH(int, limit);
    QFETCH(QByteArray, reason);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    QVERIFY2(placePointer(user, UserPointer), qPrintable(user.lastError()));
    MapWatch watch(display.name());
    QVERIFY(watch.isReady());
    VelmoraRun run(display);
    // Applies from the program's first moment, unlike limitDescriptors(), which lowers the limit
    // of a running one.
    run.limitDescriptorsAtStart(limit);
    QVERIFY(run.start({QStringLiteral("/S")}));
    // Ended on its own, before SIGTERM could find a saver that cannot be stopped as asked.
    const bool ended = run.waitForExit(SoonMilliseconds);
    // Stops a saver that went on regardless, before the check below fails the test.
    if (!ended)
        run.signal(SIGTERM);
    QVERIFY2(ended, "a saver short of descriptors showed");
    const QByteArray error = run.errorOutput();
    QVERIFY2(run.exitedNormally(), error.constData());
    QCOMPARE(run.exitCode(), 1);
    // One line that names what could not be had, so the three rows cannot pass on one another's
    // message.
    QVERIFY2(error.count('\n') == 1 && error.contains(reason), error.constData());
    // The pointer was never moved and no window was mapped, so every descriptor is obtained before
    // the saver touches the screen.
    QCOMPARE(user.pointer(), UserPointer);
    const auto mapped = watch.mappedWindows();
    QVERIFY(mapped);
    QCOMPARE(*mapped, QList<xcb_window_t> {});
}

void tst_X11StartUp::descriptorsTakenAwayEndWithThePointerBack()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    QVERIFY2(startSaver(display, user, run, UserPointer), qPrintable(user.lastError()));
    // Fewer than the loop waits on, so that its next wait is refused.
    QVERIFY(run.limitDescriptors(2));
    QVERIFY2(run.waitForExit(SoonMilliseconds), "the saver went on without its loop");
    const QByteArray error = run.errorOutput();
    QVERIFY2(run.exitedNormally(), error.constData());
    QCOMPARE(run.exitCode(), 1);
    QVERIFY2(error.count('\n') == 1 && error.contains("limit of open files"), error.constData());
    // The pointer has to come back although the event loop is gone, so restoring it may not depend
    // on a further turn of the loop.
    QCOMPARE(user.pointer(), UserPointer);
}

QTEST_GUILESS_MAIN(tst_X11StartUp)
#include "tst_x11_start_up.moc"
