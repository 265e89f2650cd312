/*
 * Checks how the launcher deals with the session bus: it serves org.freedesktop.ScreenSaver to
 * programs, leaves that name to a desktop that has it, heeds a desktop's own inhibits, and does
 * without a bus. Each case builds its own X display and, where one is needed, its own bus, so no
 * name or inhibit carries over. Helper programs play the other parties, each on its own
 * connection. Since nobody touches the input, the idle time runs out early in each case, and only
 * what holds the saver off can delay it.
 */
#include "deadlines.h"
#include "idle_run.h"
#include "saver_steps.h"
#include "session_bus.h"
#include "virtual_display.h"
#include "xdotool.h"

#include <QTest>

namespace {

constexpr int IdleSeconds = 2;
// 2 * 2 * 1000 + 1000 = 5000 ms: two whole idle times and a second more, so a saver that was not
// held off would have shown.
constexpr int HeldMilliseconds = 2 * IdleSeconds * 1000 + 1000;
const QStringList Timeout = {QStringLiteral("--timeout"), QString::number(IdleSeconds)};
const QByteArray NoBusLine = "velmora-idle: no session bus: programs that ask through D-Bus "
                             "(org.freedesktop.ScreenSaver) not to be disturbed cannot be heard";

// The launcher on the display, on the bus, once it serves the name.
bool startServing(IdleRun &launcher, const SessionBus &bus, DbusCaller &probe)
{
    // Set before the start, as a process gets its environment when it is started.
    launcher.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    if (!launcher.start(Timeout))
        return false;
    // Until it has taken the name, the call finds nobody.
    return QTest::qWaitFor(
            [&] {
                // Being served is proved by a full round: an inhibit taken and given back, so that
                // the probe leaves none behind to hold off the saver. For "cookie 5", mid(7) gives
                // the "5" to return.
                const QByteArray answer = probe.ask("inhibit /org/freedesktop/ScreenSaver");
                return answer.startsWith("cookie ")
                        && probe.ask("uninhibit /org/freedesktop/ScreenSaver " + answer.mid(7))
                        == "released";
            },
            SoonMilliseconds);
}

} // namespace

class tst_IdleDbus : public QObject
{
    Q_OBJECT

private slots:
    void anInhibitKeepsItAwayUntilItsEnd_data();
    void anInhibitKeepsItAwayUntilItsEnd();
    void leavesTheNameToTheDesktopThatServesIt();
    void theDesktopsOwnInhibitsKeepItAway_data();
    void theDesktopsOwnInhibitsKeepItAway();
    void withoutASessionBusSaysSoOnceAndStillStarts();
};

// The two rows cover both object paths and both ways for an inhibit to end, one of each per row.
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
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    SessionBus bus;
    QVERIFY2(!bus.address().isEmpty(), "no dbus-daemon");
    DbusCaller player(bus);
    // A second connection, first the probe for startServing and then the stranger who tries to end
    // the player's inhibit.
    DbusCaller other(bus);
    QVERIFY(player.isReady() && other.isReady());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY2(startServing(launcher, bus, other), "the launcher does not serve the name");

    const QByteArray cookie = player.ask("inhibit " + path);
    QVERIFY2(cookie.startsWith("cookie "), cookie.constData());
    const QByteArray number = cookie.mid(7);
    // An inhibit can be ended only by the connection that took it, even when another knows the
    // number.
    QCOMPARE(other.ask("uninhibit " + path + ' ' + number),
             QByteArray("error org.freedesktop.DBus.Error.AccessDenied"));
    // A number that was not given out is an error for the player too. Neither refused call may end
    // the real inhibit, which the wait that follows would show.
    QCOMPARE(player.ask("uninhibit " + path + " 999999"),
             QByteArray("error org.freedesktop.DBus.Error.InvalidArgs"));
    QTest::qWait(HeldMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started while inhibited");

    if (callerLeaves)
        player.leave();
    else
        QCOMPARE(player.ask("uninhibit " + path + ' ' + number), QByteArray("released"));
    // The user has been idle all along: the saver comes as soon as nothing holds it off.
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds),
             "no saver once the inhibit ended");
    // The pointer in the bottom left corner was the sign that a saver is up; this makes sure that
    // it is a single one.
    QCOMPARE(launcher.saverPids().size(), 1);
}

void tst_IdleDbus::leavesTheNameToTheDesktopThatServesIt()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    SessionBus bus;
    QVERIFY2(!bus.address().isEmpty(), "no dbus-daemon");
    DbusCaller desktop(bus);
    QVERIFY(desktop.isReady());
    // The name is taken before the launcher starts, so the launcher finds it in use. Unique names
    // begin with a colon, hence the check for "owned :".
    const QByteArray owned = desktop.ask("own org.freedesktop.ScreenSaver");
    QVERIFY2(owned.startsWith("owned :"), owned.constData());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    launcher.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QVERIFY(launcher.start(Timeout));

    // Its saver comes, and the desktop still owns the name: the launcher did not queue for it
    // either, so the desktop's going would not hand it over.
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds), "no saver");
    DbusCaller someone(bus);
    QVERIFY(someone.isReady());
    // For "owned :1.5", mid(6) gives ":1.5", so the expected answer is "owner :1.5", the same
    // connection as before.
    QCOMPARE(someone.ask("owner org.freedesktop.ScreenSaver"), "owner " + owned.mid(6));
    desktop.leave();
    // Asked repeatedly, since the bus may take a moment to drop the name after the program is
    // killed. A launcher waiting in the queue would become the owner here instead.
    QTRY_COMPARE(someone.ask("owner org.freedesktop.ScreenSaver"),
                 QByteArray("error org.freedesktop.DBus.Error.NameHasNoOwner"));
    // Finding the name taken is not the same as having no bus, so the launcher must not complain
    // of one.
    QVERIFY(!launcher.errorOutput().contains("session bus"));
}

void tst_IdleDbus::theDesktopsOwnInhibitsKeepItAway_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::newRow("gnome-session") << "gnome";
    QTest::newRow("Plasma's policy agent") << "plasma";
}

void tst_IdleDbus::theDesktopsOwnInhibitsKeepItAway()
{
    QFETCH(QString, desktop);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    SessionBus bus;
    QVERIFY2(!bus.address().isEmpty(), "no dbus-daemon");
    DbusCaller record(bus, QStringLiteral(VELMORA_DESKTOP_INHIBIT_STAND_IN), {desktop});
    QVERIFY(record.isReady());
    QCOMPARE(record.ask("hold"), QByteArray("hold"));
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    launcher.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QVERIFY(launcher.start(Timeout));

    QTest::qWait(HeldMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started while the desktop held it off");
    QCOMPARE(record.ask("release"), QByteArray("release"));
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds),
             "no saver once the desktop let go");
    QCOMPARE(launcher.saverPids().size(), 1);
}

void tst_IdleDbus::withoutASessionBusSaysSoOnceAndStillStarts()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    // No bus is started and no address is set here, so what IdleRun's constructor arranged stays
    // in force.
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(Timeout));
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds), "no saver");
    const QList<QByteArray> lines = launcher.errorOutput().split('\n');
    // Compares whole lines, so other messages may stand beside it, but this one has to come
    // exactly once during the start and the saver's appearance.
    QCOMPARE(lines.count(NoBusLine), 1);
}

QTEST_GUILESS_MAIN(tst_IdleDbus)
#include "tst_idle_dbus.moc"
