/*
 * Runs the launcher on a virtual X display with a session bus of the test's own, and checks how
 * D-Bus requests, inhibits and desktop services decide whether a saver starts. DbusCaller
 * processes play the other programs, and startServing() returns once the launcher answers under
 * its name. That a saver runs is read from the pointer, which goes to the bottom left corner, and
 * from the launcher's saver processes. Programs that play a desktop must be on the bus before the
 * launcher starts. Checks that nothing happens wait a fixed time, while checks that something
 * happens poll up to a deadline.
 */
#include "deadlines.h"
#include "child_process.h"
#include "idle_run.h"
#include "idle_timing.h"
#include "saver_steps.h"
#include "session_bus.h"
#include "virtual_display.h"
#include "xdotool.h"

#include <QProcess>
#include <QTest>

#include <csignal>
#include <list>
#include <optional>

namespace {

// Compared with whole lines of the launcher's error output, so it must match the message word for
// word and hold no line break.
const QByteArray NoBusLine = "velmora-idle: no session bus: programs that ask through D-Bus "
                             "(org.freedesktop.ScreenSaver) not to be disturbed cannot be heard";

const QByteArray ForwardLostLine
        = "velmora-idle: another program serves org.freedesktop.ScreenSaver and neither "
          "gnome-session nor Plasma's policy agent runs, to which it would hand them on: programs "
          "that ask through D-Bus not to be disturbed cannot be heard";
const QString ScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString ScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// Gives the answer as text: a tuple such as "(true,)" or "(uint32 0,)", or "error " and the D-Bus
// error's name when the call is refused. Callers compare it literally, type word included.
QByteArray callScreenSaver(const SessionBus &bus, const QString &method,
                           const QStringList &arguments = {})
{
    return gdbusCall(bus, ScreenSaver, ScreenSaverPath, ScreenSaver + u'.' + method, arguments);
}

// Where each case runs: a virtual X display, its user, and a session bus.
struct XSession
{
    // The order of these members matters twice: user is built from the display's name, so display
    // must come first, and the tests unpack the struct by position as display, user, bus. A member
    // added or moved here changes each of those bindings.
    VirtualDisplay display;
    Xdotool user {display.name()};
    SessionBus bus;

    // Empty when both came up.
    QString failure() const
    {
        if (!display.isReady())
            return display.errorString();
        return bus.address().isEmpty() ? QStringLiteral("no dbus-daemon") : QString();
    }
};

// The launcher on the display, on the bus, once it serves the name.
bool startServing(IdleRun &launcher, const SessionBus &bus, DbusCaller &probe,
                  const QStringList &timeout = IdleTimeout)
{
    // The address must be set before start(), since a running process does not see later changes
    // to its environment.
    launcher.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    if (!launcher.start(timeout))
        return false;
    // Until it has taken the name, the call finds nobody.
    return QTest::qWaitFor(
            [&] {
                // An inhibit proves that the launcher answers, not just that it runs. It is given
                // back at once, as it would otherwise hold the saver off for the rest of the test;
                // mid(7) cuts "cookie " off and leaves the number. Because the idle time counts
                // afresh when an inhibit ends, a test's timeout runs from about here.
                const QByteArray answer = probe.ask("inhibit /org/freedesktop/ScreenSaver");
                return answer.startsWith("cookie ")
                        && probe.ask("uninhibit /org/freedesktop/ScreenSaver " + answer.mid(7))
                        == "released";
            },
            SoonMilliseconds);
}

// The ActiveChanged signals on the freedesktop path, as `gdbus monitor` prints them.
class ActiveChangedWatch
{
public:
    explicit ActiveChangedWatch(const SessionBus &bus)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        m_monitor.setProcessEnvironment(environment);
        m_monitor.setChildProcessModifier(dieWithTestProcess);
        m_monitor.start(QStringLiteral("gdbus"),
                        {QStringLiteral("monitor"), QStringLiteral("--session"),
                         QStringLiteral("--dest"), ScreenSaver, QStringLiteral("--object-path"),
                         ScreenSaverPath});
        // Once it has found the name's owner, its match is in place.
        m_ready = QTest::qWaitFor(
                [&] {
                    // Waits at most 100 ms at a time, so that the condition is looked at again and
                    // the deadline above still holds. The output is added to m_seen because the
                    // text looked for may arrive in pieces.
                    m_monitor.waitForReadyRead(100);
                    m_seen += m_monitor.readAllStandardOutput();
                    return m_seen.contains("is owned by");
                },
                SoonMilliseconds);
    }
    ~ActiveChangedWatch()
    {
        // Ended and waited for here, since gdbus monitor runs until it is stopped and a QProcess
        // must not be destroyed while its program still runs.
        m_monitor.kill();
        m_monitor.waitForFinished();
    }

    bool isReady() const { return m_ready; }
    // Each signal's argument, "true" or "false", in order.
    QList<QByteArray> changes()
    {
        // Adds what has come since the last call and reads the whole text again, so the list
        // covers the time since the watch began and not just the news. After a saver has come and
        // gone it is "true", "false". New output is taken in by the event loop, which QTRY_COMPARE
        // runs between its tries.
        m_seen += m_monitor.readAllStandardOutput();
        QList<QByteArray> changes;
        for (const QByteArray &line : m_seen.split('\n')) {
            // The text searched for is 16 characters long, so from ".ActiveChanged (true,)" mid()
            // leaves "true,)" and chopped(2) takes the ",)" off.
            if (const qsizetype at = line.indexOf(".ActiveChanged ("); at >= 0)
                changes << line.mid(at + 16).chopped(2);
        }
        return changes;
    }

private:
    QProcess m_monitor;
    QByteArray m_seen;
    bool m_ready = false;
};

// What `velmora-idle --status` prints, and its status: -1 when it did not end within seconds, as
// one that waited on a launcher that never answers would not.
struct StatusAnswer
{
    int status = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs the status client to its end on the bus given. The address is a parameter so that a test
// can also name a bus that is not there.
StatusAnswer askStatus(const QString &busAddress)
{
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    client.setProcessEnvironment(environment);
    client.setChildProcessModifier(dieWithTestProcess);
    client.start(QStringLiteral(VELMORA_IDLE_BINARY), {QStringLiteral("--status")});
    StatusAnswer answer;
    // A client that timed out or crashed keeps the status -1, which no test expects, so neither
    // can pass for an answer. What it printed is read all the same, for the failure message.
    if (client.waitForFinished(SoonMilliseconds) && client.exitStatus() == QProcess::NormalExit)
        answer.status = client.exitCode();
    answer.output = client.readAllStandardOutput();
    answer.errors = client.readAllStandardError();
    return answer;
}

} // namespace

class tst_IdleDbus : public QObject
{
    Q_OBJECT

private slots:
    void anInhibitKeepsItAwayUntilItsEnd_data();
    void anInhibitKeepsItAwayUntilItsEnd();
    void leavesTheNameToTheDesktopThatServesIt_data();
    void leavesTheNameToTheDesktopThatServesIt();
    void theDesktopsOwnInhibitsKeepItAway_data();
    void theDesktopsOwnInhibitsKeepItAway();
    void servicesThatNeverAnswerAreSaidOnceAndLetItStart();
    void aSecondLauncherInTheSessionSaysSoAndEnds();
    void withoutASessionBusSaysSoOnceAndStillStarts();
    void programsStartEndAndAskAboutTheSaver();
    void simulatedActivityKeepsItAway();
    void oneCallerHoldsNoMoreThanTheCap();
    void statusTellsWhatHoldsItOff();
    void theSessionCountsAsIdleWhileTheSaverShows();
    void statusWithoutALauncherSaysSo_data();
    void statusWithoutALauncherSaysSo();
};

void tst_IdleDbus::anInhibitKeepsItAwayUntilItsEnd_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("callerLeaves");
    QTest::newRow("freedesktop path, the caller leaves the bus")
            << QByteArray("/org/freedesktop/ScreenSaver") << true;
    QTest::newRow("/ScreenSaver, the caller's UnInhibit") << QByteArray("/ScreenSaver") << false;
}

void tst_IdleDbus::anInhibitKeepsItAwayUntilItsEnd()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, callerLeaves);
    XSession session;
    QVERIFY2(session.failure().isEmpty(), qPrintable(session.failure()));
    auto &[display, user, bus] = session;
    // Two callers are two connections to the bus, which is how the launcher can tell the holder of
    // a cookie from somebody else.
    DbusCaller player(bus);
    DbusCaller other(bus);
    QVERIFY(player.isReady() && other.isReady());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY2(startServing(launcher, bus, other), "the launcher does not serve the name");

    const QByteArray cookie = player.ask("inhibit " + path);
    QVERIFY2(cookie.startsWith("cookie "), cookie.constData());
    const QByteArray number = cookie.mid(7);
    // A cookie can be given back only by the caller that got it. The refusal must also leave the
    // inhibit in force, which the wait below shows: a release here would let a saver start within
    // it.
    QCOMPARE(other.ask("uninhibit " + path + ' ' + number),
             QByteArray("error org.freedesktop.DBus.Error.AccessDenied"));
    // A number that was never handed out is a different error from somebody else's cookie, and it
    // must not end the caller's real inhibit either.
    QCOMPARE(player.ask("uninhibit " + path + " 999999"),
             QByteArray("error org.freedesktop.DBus.Error.InvalidArgs"));
    // Longer than the timeout, so without the inhibit a saver would have started by the end of
    // this wait.
    QTest::qWait(HeldMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started while inhibited");

    // An inhibit ends in two ways: its holder gives the cookie back, or its holder leaves the bus.
    // The second matters for programs that crash, as nobody else may release what they held.
    if (callerLeaves)
        player.leave();
    else
        QCOMPARE(player.ask("uninhibit " + path + ' ' + number), QByteArray("released"));
    // The user has been idle all along: the idle time is counted afresh from the end.
    QTest::qWait(TooEarlyMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started as soon as the inhibit ended");
    // The saver moves the pointer to this corner, so the pointer's arrival shows that one runs.
    // The count after it shows that there is just one.
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds),
             "no saver once the inhibit ended");
    QCOMPARE(launcher.saverPids().size(), 1);
}

void tst_IdleDbus::leavesTheNameToTheDesktopThatServesIt_data()
{
    // The record the desktop hands its inhibits on to, which the launcher asks; none: they are
    // lost, and the launcher says so once.
    QTest::addColumn<QString>("record");
    QTest::newRow("nothing behind it, as KWin without Plasma's power management") << QString();
    QTest::newRow("Plasma's policy agent behind it") << "plasma";
    QTest::newRow("gnome-session behind it") << "gnome";
}

void tst_IdleDbus::leavesTheNameToTheDesktopThatServesIt()
{
    QFETCH(QString, record);
    XSession session;
    QVERIFY2(session.failure().isEmpty(), qPrintable(session.failure()));
    auto &[display, user, bus] = session;
    DbusCaller desktop(bus);
    QVERIFY(desktop.isReady());
    // The answer is "owned " and the connection's unique name, which begins with a colon. mid(6)
    // below takes that name out, to compare it with the owner the bus reports later.
    const QByteArray owned = desktop.ask("own org.freedesktop.ScreenSaver");
    QVERIFY2(owned.startsWith("owned :"), owned.constData());
    std::optional<DbusCaller> recordStandIn;
    if (!record.isEmpty()) {
        recordStandIn.emplace(bus, QStringLiteral(VELMORA_DESKTOP_INHIBIT_STAND_IN),
                              QStringList {record});
        QVERIFY(recordStandIn->isReady());
    }
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    // startServing() is of no use here: it waits until the launcher answers under the name, which
    // the desktop holds in this test.
    launcher.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QVERIFY(launcher.start(IdleTimeout));

    // Its saver comes, and the desktop still owns the name: the launcher did not queue for it
    // either, so the desktop's going would not hand it over.
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds), "no saver");
    DbusCaller someone(bus);
    QVERIFY(someone.isReady());
    QCOMPARE(someone.ask("owner org.freedesktop.ScreenSaver"), "owner " + owned.mid(6));
    desktop.leave();
    // A launcher queued for the name would be made its owner the moment the desktop left, and the
    // answer would be "owner :" and its name instead of this error.
    QTRY_COMPARE(someone.ask("owner org.freedesktop.ScreenSaver"),
                 QByteArray("error org.freedesktop.DBus.Error.NameHasNoOwner"));
    const QByteArray said = launcher.errorOutput();
    QVERIFY(!said.contains("session bus"));
    // With nothing behind the desktop the line must stand exactly once. With a record such as
    // "plasma" it must not appear, since the launcher can ask that record.
    QCOMPARE(said.split('\n').count(ForwardLostLine), record.isEmpty() ? 1 : 0);
}

void tst_IdleDbus::theDesktopsOwnInhibitsKeepItAway_data()
{
    QTest::addColumn<QString>("desktop");
    // The signal that tells of an end, as another program could send it too.
    QTest::addColumn<QByteArray>("endSignal");
    QTest::newRow("gnome-session")
            << "gnome"
            << QByteArray(
                       "/org/gnome/SessionManager org.gnome.SessionManager InhibitorRemoved u 1");
    QTest::newRow("Plasma's policy agent")
            << "plasma"
            << QByteArray("/org/kde/Solid/PowerManagement/PolicyAgent "
                          "org.kde.Solid.PowerManagement.PolicyAgent InhibitionsChanged u 1");
    // Its list read, and followed through the property's change signal alone.
    QTest::newRow("Plasma 6's policy agent")
            << "plasma6"
            << QByteArray("/org/kde/Solid/PowerManagement/PolicyAgent "
                          "org.freedesktop.DBus.Properties PropertiesChanged s "
                          "org.kde.Solid.PowerManagement.PolicyAgent");
    // Where the desktop serves org.freedesktop.ScreenSaver: beneath its lock screen a saver
    // would run unseen.
    QTest::newRow("Plasma's shield")
            << "plasma-shield"
            << QByteArray("/ScreenSaver org.freedesktop.ScreenSaver ActiveChanged b 0");
}

void tst_IdleDbus::theDesktopsOwnInhibitsKeepItAway()
{
    QFETCH(QString, desktop);
    QFETCH(QByteArray, endSignal);
    XSession session;
    QVERIFY2(session.failure().isEmpty(), qPrintable(session.failure()));
    auto &[display, user, bus] = session;
    DbusCaller record(bus, QStringLiteral(VELMORA_DESKTOP_INHIBIT_STAND_IN), {desktop});
    QVERIFY(record.isReady());
    // Held before the launcher starts, so the launcher has to learn of it by asking, as no signal
    // tells of an inhibit that was there already.
    QCOMPARE(record.ask("hold"), QByteArray("hold"));
    DbusCaller forger(bus);
    QVERIFY(forger.isReady());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    launcher.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QVERIFY(launcher.start(IdleTimeout));

    QTest::qWait(HeldMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started while the desktop held it off");
    // Signals from anybody but the desktop's service change nothing, not even a question.
    const QByteArray asked = record.ask("asked");
    // The signals claim that the hold has ended, but they come from the forger's connection. A
    // launcher that went by path and interface alone would ask again or let the saver start.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(forger.ask("emit " + endSignal), QByteArray("emitted"));
    QTest::qWait(QuietMilliseconds);
    QCOMPARE(record.ask("asked"), asked);

    QCOMPARE(record.ask("release"), QByteArray("release"));
    // Counted afresh from the end.
    QTest::qWait(TooEarlyMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started as soon as the desktop let go");
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds),
             "no saver once the desktop let go");
    QCOMPARE(launcher.saverPids().size(), 1);
}

// Desktops' names, owned by programs that never answer what they are asked.
void tst_IdleDbus::servicesThatNeverAnswerAreSaidOnceAndLetItStart()
{
    XSession session;
    QVERIFY2(session.failure().isEmpty(), qPrintable(session.failure()));
    auto &[display, user, bus] = session;
    const QList<QByteArray> names
            = {"org.gnome.SessionManager", "org.kde.Solid.PowerManagement.PolicyAgent",
               "org.gnome.ScreenSaver", "org.gnome.Mutter.IdleMonitor"};
    // A list builds each caller in place and never moves it when another is added. The callers
    // live to the end of the test, so their names stay owned while the launcher runs.
    std::list<DbusCaller> mute;
    for (const QByteArray &name : names) {
        QVERIFY(mute.emplace_back(bus).isReady());
        QVERIFY(mute.back().ask("own " + name).startsWith("owned "));
    }
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    launcher.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QVERIFY(launcher.start(IdleTimeout));

    // GNOME Shell's monitor is given up for the X server's, and nothing holds the saver off.
    for (int spell = 1; spell <= 2; ++spell) {
        QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds),
                 qPrintable(QStringLiteral("spell %1: no saver").arg(spell)));
        QVERIFY(user.click() && launcher.waitForSavers(0, SoonMilliseconds));
    }
    const QByteArray said = launcher.errorOutput();
    QVERIFY2(said.contains("as the X server's screen-saver timer tells"), said.constData());
    // Exactly one line for each service. None would hide why its answer is missing, and two would
    // mean that it is repeated from spell to spell.
    for (const QByteArray &name :
         {QByteArray("GNOME Shell's IdleMonitor"), QByteArray("org.gnome.SessionManager"),
          QByteArray("org.kde.Solid.PowerManagement.PolicyAgent"),
          QByteArray("org.gnome.ScreenSaver")})
        QVERIFY2(said.count(name + " does not answer within 2 s") == 1, said.constData());
    // Nor does a question still out keep a stop request waiting.
    QVERIFY(launcher.signal(SIGTERM));
    QVERIFY2(launcher.waitForExit(SoonMilliseconds), "the stop request waited");
    QCOMPARE(launcher.exitCode(), 0);
}

// On another display, which no claim of the first one's covers: the session bus is what they
// share.
void tst_IdleDbus::aSecondLauncherInTheSessionSaysSoAndEnds()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    VirtualDisplay otherDisplay;
    QVERIFY2(otherDisplay.isReady(), qPrintable(otherDisplay.errorString()));
    SessionBus bus;
    QVERIFY2(!bus.address().isEmpty(), "no dbus-daemon");
    DbusCaller probe(bus);
    QVERIFY(probe.isReady());
    // Both launchers get a timeout that brings no spell during the test, so no saver comes into
    // it.
    IdleRun first(display);
    QVERIFY(first.isReady());
    QVERIFY2(startServing(first, bus, probe, NoSpellTimeout), "the launcher does not serve");
    // Serving org.freedesktop.ScreenSaver does not prove that this second name is taken yet, so it
    // is waited for by itself. It must have an owner before the second launcher starts, or there
    // would be nothing for that one to find.
    QVERIFY(QTest::qWaitFor(
            [&] { return probe.ask("owner org.velmora.Idle").startsWith("owner :"); },
            SoonMilliseconds));
    const QByteArray owner = probe.ask("owner org.velmora.Idle");

    IdleRun second(otherDisplay);
    QVERIFY(second.isReady());
    second.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QVERIFY(second.start(NoSpellTimeout));
    QVERIFY2(second.waitForExit(SoonMilliseconds), "a second launcher runs in the session");
    QVERIFY(second.exitedNormally());
    // Finding another launcher is an orderly end and not a failure, so the exit code is 0 and the
    // reason stands in the error output.
    QCOMPARE(second.exitCode(), 0);
    const QByteArray said = second.errorOutput();
    QVERIFY2(said.contains("velmora-idle: another velmora-idle runs in this session already\n"),
             said.constData());
    QVERIFY(first.keepsRunningFor(QuietMilliseconds));
    // The same unique name as before shows that the first launcher kept the name throughout and
    // that the second did not replace it.
    QCOMPARE(probe.ask("owner org.velmora.Idle"), owner);
}

void tst_IdleDbus::withoutASessionBusSaysSoOnceAndStillStarts()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    // Unlike the other tests, this one gives the launcher no bus address. A missing bus costs only
    // the D-Bus part, and the idle spell must still bring a saver.
    QVERIFY(launcher.start(IdleTimeout));
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds), "no saver");
    const QList<QByteArray> lines = launcher.errorOutput().split('\n');
    // Read after the saver has come, so the count covers the launcher's start as well as the start
    // of a saver.
    QCOMPARE(lines.count(NoBusLine), 1);
}

void tst_IdleDbus::programsStartEndAndAskAboutTheSaver()
{
    XSession session;
    QVERIFY2(session.failure().isEmpty(), qPrintable(session.failure()));
    auto &[display, user, bus] = session;
    DbusCaller probe(bus);
    QVERIFY(probe.isReady());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    // No idle spell of its own while this runs: what shows is what the calls asked for.
    QVERIFY2(startServing(launcher, bus, probe, NoSpellTimeout),
             "the launcher does not serve the name");
    // Made only once the name is served, because the watch counts as ready when gdbus reports the
    // name's owner. It must also be in place before the first SetActive, or that signal would be
    // missed.
    ActiveChangedWatch changes(bus);
    QVERIFY2(changes.isReady(), "gdbus monitor did not start");

    QCOMPARE(callScreenSaver(bus, "GetActive"), QByteArray("(false,)"));
    QCOMPARE(callScreenSaver(bus, "GetActiveTime"), QByteArray("(uint32 0,)"));
    QCOMPARE(callScreenSaver(bus, "GetSessionIdleTime"), QByteArray("(uint32 0,)"));
    // As xdg-screensaver activate asks, whatever the idle time.
    QCOMPARE(callScreenSaver(bus, "SetActive", {"true"}), QByteArray("(true,)"));
    // The call may return before the saver is up, so the pointer is waited for before GetActive is
    // asked.
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds), "no saver");
    QCOMPARE(callScreenSaver(bus, "GetActive"), QByteArray("(true,)"));
    QTRY_COMPARE(changes.changes(), QList<QByteArray>({"true"}));
    // Asked again while it shows: still the one.
    QCOMPARE(callScreenSaver(bus, "SetActive", {"true"}), QByteArray("(true,)"));
    // Gives a wrongly started second saver time to appear. It also carries the time shown past one
    // whole second, as GetActiveTime counts in seconds and would still say 0 at first.
    QTest::qWait(1500);
    QCOMPARE(launcher.saverPids().size(), 1);
    QVERIFY2(callScreenSaver(bus, "GetActiveTime") != "(uint32 0,)", "no time shown");

    QCOMPARE(callScreenSaver(bus, "SetActive", {"false"}), QByteArray("(true,)"));
    QVERIFY2(launcher.waitForSavers(0, SoonMilliseconds), "the saver did not end");
    QCOMPARE(callScreenSaver(bus, "GetActive"), QByteArray("(false,)"));
    QCOMPARE(callScreenSaver(bus, "GetActiveTime"), QByteArray("(uint32 0,)"));
    QTRY_COMPARE(changes.changes(), QList<QByteArray>({"true", "false"}));
    // The launcher answers on two object paths, and both must tell of the same saver.
    QCOMPARE(gdbusCall(bus, ScreenSaver, QStringLiteral("/ScreenSaver"),
                       ScreenSaver + QStringLiteral(".GetActive")),
             QByteArray("(false,)"));
    // Nothing locks this session for the launcher: it says so rather than pretend.
    QCOMPARE(callScreenSaver(bus, "Lock"),
             QByteArray("error org.freedesktop.DBus.Error.NotSupported"));
    // After SetActive false and the refused Lock the launcher goes on running, and no saver comes
    // back by itself.
    QVERIFY(launcher.keepsRunningFor(QuietMilliseconds));
    QCOMPARE(launcher.saverPids().size(), 0);
}

void tst_IdleDbus::simulatedActivityKeepsItAway()
{
    XSession session;
    QVERIFY2(session.failure().isEmpty(), qPrintable(session.failure()));
    auto &[display, user, bus] = session;
    DbusCaller probe(bus);
    QVERIFY(probe.isReady());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    // Calls a second apart, with room to spare on a slow machine for each call's own time.
    const int timeout = 4;
    QVERIFY2(startServing(launcher, bus, probe, {"--timeout", QString::number(timeout)}),
             "the launcher does not serve the name");

    // Called more often than the timeout, as a presentation does: no saver, however long.
    for (int call = 0; call < 2 * timeout; ++call) {
        QCOMPARE(callScreenSaver(bus, "SimulateUserActivity"), QByteArray("()"));
        QTest::qWait(1000);
        QVERIFY2(launcher.saverPids().isEmpty(), "started while activity was simulated");
    }
    QCOMPARE(callScreenSaver(bus, "GetSessionIdleTime"), QByteArray("(uint32 0,)"));
    // Once the calls stop, a timeout later.
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds), "no saver after");
    // While it shows, the call ends it as input would, and a fresh spell brings it again.
    QCOMPARE(callScreenSaver(bus, "SimulateUserActivity"), QByteArray("()"));
    // First down to none, then up to one: waiting for one straight away could be met by the saver
    // that was still ending.
    QVERIFY2(launcher.waitForSavers(0, SoonMilliseconds), "the call did not end the saver");
    QVERIFY2(launcher.waitForSavers(1, SoonMilliseconds), "no saver in the next spell");
    QCOMPARE(launcher.saverPids().size(), 1);
}

void tst_IdleDbus::oneCallerHoldsNoMoreThanTheCap()
{
    XSession session;
    QVERIFY2(session.failure().isEmpty(), qPrintable(session.failure()));
    auto &[display, user, bus] = session;
    DbusCaller greedy(bus);
    DbusCaller other(bus);
    QVERIFY(greedy.isReady() && other.isReady());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    // The probe's own inhibits come from other and are released before this returns, so they count
    // neither towards the cap nor in the status below.
    QVERIFY2(startServing(launcher, bus, other, NoSpellTimeout),
             "the launcher does not serve the name");

    QByteArray first;
    // The 64 inhibits up to the cap must all be granted, and the next one refused. The first
    // cookie is kept so that one place can be given back later.
    for (int i = 0; i < 64; ++i) {
        const QByteArray cookie = greedy.ask("inhibit /ScreenSaver");
        QVERIFY2(cookie.startsWith("cookie "), cookie.constData());
        if (i == 0)
            first = cookie.mid(7);
    }
    QCOMPARE(greedy.ask("inhibit /ScreenSaver"),
             QByteArray("error org.freedesktop.DBus.Error.LimitsExceeded"));
    // Another caller is not held to the first one's count, and one given back makes room.
    QVERIFY(other.ask("inhibit /ScreenSaver").startsWith("cookie "));
    QCOMPARE(greedy.ask("uninhibit /ScreenSaver " + first), QByteArray("released"));
    QVERIFY(greedy.ask("inhibit /ScreenSaver").startsWith("cookie "));
    // One released and one taken again: greedy is back at 64, so the cap holds once more. It
    // counts what is held now and not the calls ever made.
    QCOMPARE(greedy.ask("inhibit /ScreenSaver"),
             QByteArray("error org.freedesktop.DBus.Error.LimitsExceeded"));
    const StatusAnswer status = askStatus(bus.address());
    QCOMPARE(status.status, 0);
    // The 64 of greedy and the 1 of other; the refused calls leave no entry.
    QCOMPARE(status.output.count("inhibitor: D-Bus caller, velmora-test"), 65);
}

void tst_IdleDbus::statusTellsWhatHoldsItOff()
{
    XSession session;
    QVERIFY2(session.failure().isEmpty(), qPrintable(session.failure()));
    auto &[display, user, bus] = session;
    DbusCaller player(bus);
    QVERIFY(player.isReady());
    DbusCaller record(bus, QStringLiteral(VELMORA_DESKTOP_INHIBIT_STAND_IN), {"gnome"});
    QVERIFY(record.isReady());
    QCOMPARE(record.ask("hold"), QByteArray("hold"));
    DbusCaller plasma(bus, QStringLiteral(VELMORA_DESKTOP_INHIBIT_STAND_IN), {"plasma6"});
    QVERIFY(plasma.isReady());
    QCOMPARE(plasma.ask("hold"), QByteArray("hold"));
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY2(startServing(launcher, bus, player), "the launcher does not serve the name");
    // Past the timeout, so that the launcher has asked the desktops' records; then a player's
    // inhibit.
    QTest::qWait(HeldMilliseconds);
    QVERIFY(player.ask("inhibit /org/freedesktop/ScreenSaver").startsWith("cookie "));
    // Owning any name makes the caller tell its unique name, which the status prints after the
    // program's own. mid(6) drops "owned " from the answer.
    const QByteArray playerName = player.ask("own org.velmora.Test.Player").mid(6);
    QVERIFY2(launcher.saverPids().isEmpty(), "started while held off");

    const StatusAnswer answer = askStatus(bus.address());
    QCOMPARE(answer.status, 0);
    const QList<QByteArray> lines = answer.output.trimmed().split('\n');
    QVERIFY2(lines.size() >= 5, answer.output.constData());
    // IdleTimeout shows here as 2 s, which the tests of the idle time build on.
    QCOMPARE(lines[0], QByteArray("idle source: the X server's screen-saver timer, timeout 2 s"));
    QVERIFY2(lines[1].startsWith("session idle for ")
                     && !lines[1].startsWith("session idle for 0 "),
             lines[1].constData());
    QCOMPARE(lines[2], QByteArray("saver does not show"));
    // The same idle time through org.freedesktop.ScreenSaver, a moment later.
    const int idleFor = lines[1].mid(17, lines[1].indexOf(' ', 17) - 17).toInt();
    const QByteArray idleTime = callScreenSaver(bus, "GetSessionIdleTime");
    // "(uint32 " has 8 characters, so "(uint32 5,)" gives 5.
    const int asked = idleTime.mid(8, idleTime.indexOf(',') - 8).toInt();
    // Asked a moment after the status, the time cannot be smaller, and up to 2 s more are allowed
    // for the calls themselves. Above 0 also rules out a text that was no number, for which
    // toInt() gives 0.
    QVERIFY2(idleFor > 0 && asked >= idleFor && asked <= idleFor + 2, idleTime.constData());
    const QByteArray dbusInhibit
            = "D-Bus caller, velmora-test (" + playerName + "), \"a film plays\"";
    const QByteArray gnomeInhibit
            = "gnome-session, org.gnome.SessionManager, as it answered when last asked";
    QVERIFY2(lines.contains("inhibitor: " + dbusInhibit + ": holds the saver off"),
             answer.output.constData());
    QVERIFY2(lines.contains("inhibitor: " + gnomeInhibit + ": holds the saver off"),
             answer.output.constData());
    // Plasma's list, whose download keeps the system up but not the screen on.
    const QByteArray plasmaInhibit = "Plasma's policy agent, firefox, \"a film plays\"";
    QVERIFY2(lines.contains("inhibitor: " + plasmaInhibit + ": holds the saver off"),
             answer.output.constData());
    QVERIFY2(lines.contains("inhibitor: Plasma's policy agent, discover, \"updates\": holds "
                            "nothing"),
             answer.output.constData());
    QVERIFY2(lines.contains("inhibitor: the X server, any client's XScreenSaverSuspend or "
                            "XResetScreenSaver: not told"),
             answer.output.constData());
    // This line names just those that hold the saver off, in this order: the caller's inhibit,
    // gnome-session's and Plasma's. The download and the X server's entry are listed above but
    // must not turn up here.
    QCOMPARE(lines.last(),
             "held off now by: " + dbusInhibit + "; " + gnomeInhibit + "; " + plasmaInhibit);
    // The same facts for panels and scripts.
    const QByteArray method = gdbusCall(bus, QStringLiteral("org.velmora.Idle"),
                                        QStringLiteral("/org/velmora/Idle"),
                                        QStringLiteral("org.velmora.Idle.GetStatus"));
    QVERIFY2(method.startsWith("(\"the X server's screen-saver timer\", uint32 2, true, uint32 "),
             method.constData());
    // Each inhibit is a tuple of four texts: its kind, who placed it, the reason given and what it
    // does. The match takes in the whole tuple, so a text in the wrong place fails.
    QVERIFY2(method.contains("('D-Bus caller', 'velmora-test (" + playerName
                             + ")', 'a film plays', 'holds')"),
             method.constData());
}

void tst_IdleDbus::theSessionCountsAsIdleWhileTheSaverShows()
{
    XSession session;
    QVERIFY2(session.failure().isEmpty(), qPrintable(session.failure()));
    auto &[display, user, bus] = session;
    DbusCaller probe(bus);
    QVERIFY(probe.isReady());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY2(startServing(launcher, bus, probe), "the launcher does not serve the name");
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds), "no saver");
    // Long enough for the server to have heard the saver park the pointer.
    QTest::qWait(1500);

    const StatusAnswer answer = askStatus(bus.address());
    QCOMPARE(answer.status, 0);
    const QList<QByteArray> lines = answer.output.trimmed().split('\n');
    QVERIFY2(lines.size() >= 3, answer.output.constData());
    QVERIFY2(lines[2].startsWith("saver shows, for "), answer.output.constData());
    // Idle since the spell began: the timeout and the time shown at least.
    QVERIFY2(lines[1].startsWith("session idle for "), answer.output.constData());
    const int idleFor = lines[1].mid(17, lines[1].indexOf(' ', 17) - 17).toInt();
    // The timeout of 2 s and the 1.5 s waited make 3.5 s, so at least 3 whole seconds.
    QVERIFY2(idleFor >= 3, lines[1].constData());
    const QByteArray idleTime = callScreenSaver(bus, "GetSessionIdleTime");
    const int asked = idleTime.mid(8, idleTime.indexOf(',') - 8).toInt();
    // Asked later than the status, so it may be equal or greater but never smaller. Both answers
    // must count from the same last input.
    QVERIFY2(asked >= idleFor, idleTime.constData());
}

void tst_IdleDbus::statusWithoutALauncherSaysSo_data()
{
    // A word that the test itself reads: "no bus" picks a dead address, "stopped" starts a
    // launcher and halts it, and "none" does neither.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("no session bus") << "no bus"
                                    << QByteArray("velmora-idle: no session bus, so no launcher "
                                                  "of this session can be asked\n");
    QTest::newRow("none runs") << "none"
                               << QByteArray("velmora-idle: no launcher runs in this session "
                                             "(nobody owns org.velmora.Idle on the session bus)\n");
    QTest::newRow("the launcher is stopped")
            << "stopped"
            << QByteArray("velmora-idle: the launcher of this session does not answer\n");
}

void tst_IdleDbus::statusWithoutALauncherSaysSo()
{
    QFETCH(QString, situation);
    QFETCH(QByteArray, line);
    XSession session;
    QVERIFY2(session.failure().isEmpty(), qPrintable(session.failure()));
    auto &[display, user, bus] = session;
    DbusCaller probe(bus);
    QVERIFY(probe.isReady());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    if (situation == "stopped") {
        QVERIFY2(startServing(launcher, bus, probe, NoSpellTimeout), "the launcher did not start");
        // A halted process stays connected and keeps its names, so the client finds an owner that
        // never replies. That is a different case from no owner at all, with a line of its own.
        QVERIFY(launcher.pause(SoonMilliseconds));
    }
    const StatusAnswer answer = askStatus(
            situation == "no bus" ? "unix:path=" + launcher.programDirectory() + "/no-bus"
                                  : bus.address());
    // 1 is the client's own report of failure. A client that hung on the halted launcher would
    // give -1 here.
    QCOMPARE(answer.status, 1);
    QCOMPARE(answer.errors, line);
    QVERIFY(answer.output.isEmpty());
    // Let run again, because a halted process acts on a request such as SIGTERM only after it
    // continues.
    if (situation == "stopped")
        QVERIFY(launcher.signal(SIGCONT));
}

// Makes a QCoreApplication, whose event loop QProcess and the timed waits use. The test program
// opens no window itself and so needs no display of its own.
QTEST_GUILESS_MAIN(tst_IdleDbus)
#include "tst_idle_dbus.moc"
