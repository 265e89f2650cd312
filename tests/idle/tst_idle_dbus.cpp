#include "deadlines.h"
#include "idle_run.h"
#include "idle_timing.h"
#include "saver_steps.h"
#include "session_bus.h"
#include "virtual_display.h"
#include "xdotool.h"

#include <QTest>

#include <csignal>
#include <list>

namespace {

const QStringList &Timeout = IdleTimeout;
const QByteArray NoBusLine = "velmora-idle: no session bus: programs that ask through D-Bus "
                             "(org.freedesktop.ScreenSaver) not to be disturbed cannot be heard";

// The launcher on the display, on the bus, once it serves the name.
bool startServing(IdleRun &launcher, const SessionBus &bus, DbusCaller &probe)
{
    launcher.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    if (!launcher.start(Timeout))
        return false;
    // Until it has taken the name, the call finds nobody.
    return QTest::qWaitFor(
            [&] {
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
    void servicesThatNeverAnswerAreSaidOnceAndLetItStart();
    void withoutASessionBusSaysSoOnceAndStillStarts();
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
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    SessionBus bus;
    QVERIFY2(!bus.address().isEmpty(), "no dbus-daemon");
    DbusCaller player(bus);
    DbusCaller other(bus);
    QVERIFY(player.isReady() && other.isReady());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY2(startServing(launcher, bus, other), "the launcher does not serve the name");

    const QByteArray cookie = player.ask("inhibit " + path);
    QVERIFY2(cookie.startsWith("cookie "), cookie.constData());
    const QByteArray number = cookie.mid(7);
    QCOMPARE(other.ask("uninhibit " + path + ' ' + number),
             QByteArray("error org.freedesktop.DBus.Error.AccessDenied"));
    QCOMPARE(player.ask("uninhibit " + path + " 999999"),
             QByteArray("error org.freedesktop.DBus.Error.InvalidArgs"));
    QTest::qWait(HeldMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started while inhibited");

    if (callerLeaves)
        player.leave();
    else
        QCOMPARE(player.ask("uninhibit " + path + ' ' + number), QByteArray("released"));
    // The user has been idle all along: the idle time is counted afresh from the end.
    QTest::qWait(TooEarlyMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started as soon as the inhibit ended");
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds),
             "no saver once the inhibit ended");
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
    QCOMPARE(someone.ask("owner org.freedesktop.ScreenSaver"), "owner " + owned.mid(6));
    desktop.leave();
    QTRY_COMPARE(someone.ask("owner org.freedesktop.ScreenSaver"),
                 QByteArray("error org.freedesktop.DBus.Error.NameHasNoOwner"));
    QVERIFY(!launcher.errorOutput().contains("session bus"));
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
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    SessionBus bus;
    QVERIFY2(!bus.address().isEmpty(), "no dbus-daemon");
    DbusCaller record(bus, QStringLiteral(VELMORA_DESKTOP_INHIBIT_STAND_IN), {desktop});
    QVERIFY(record.isReady());
    QCOMPARE(record.ask("hold"), QByteArray("hold"));
    DbusCaller forger(bus);
    QVERIFY(forger.isReady());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    launcher.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QVERIFY(launcher.start(Timeout));

    QTest::qWait(HeldMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started while the desktop held it off");
    // Signals from anybody but the desktop's service change nothing, not even a question.
    const QByteArray asked = record.ask("asked");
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
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    SessionBus bus;
    QVERIFY2(!bus.address().isEmpty(), "no dbus-daemon");
    const QList<QByteArray> names
            = {"org.gnome.SessionManager", "org.kde.Solid.PowerManagement.PolicyAgent",
               "org.gnome.ScreenSaver", "org.gnome.Mutter.IdleMonitor"};
    std::list<DbusCaller> mute;
    for (const QByteArray &name : names) {
        QVERIFY(mute.emplace_back(bus).isReady());
        QVERIFY(mute.back().ask("own " + name).startsWith("owned "));
    }
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    launcher.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QVERIFY(launcher.start(Timeout));

    // GNOME Shell's monitor is given up for the X server's, and nothing holds the saver off.
    for (int spell = 1; spell <= 2; ++spell) {
        QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds),
                 qPrintable(QStringLiteral("spell %1: no saver").arg(spell)));
        QVERIFY(user.click() && launcher.waitForSavers(0, SoonMilliseconds));
    }
    const QByteArray said = launcher.errorOutput();
    QVERIFY2(said.contains("as the X server's screen-saver timer tells"), said.constData());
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

void tst_IdleDbus::withoutASessionBusSaysSoOnceAndStillStarts()
{
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(Timeout));
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds), "no saver");
    const QList<QByteArray> lines = launcher.errorOutput().split('\n');
    QCOMPARE(lines.count(NoBusLine), 1);
}

QTEST_GUILESS_MAIN(tst_IdleDbus)
#include "tst_idle_dbus.moc"
