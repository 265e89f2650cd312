#include "deadlines.h"
#include "idle_run.h"
#include "idle_timing.h"
#include "session_bus.h"
#include "virtual_display.h"
#include "xdotool.h"

#include <QTest>

#include <list>

// GNOME Shell's IdleMonitor as the launcher hears it, from a stand-in on a bus of the test's
// own, with the saver on an X display: what the real shell would not let a test do (forge its
// signals, restart it) or would do only now and then.
namespace {

// The launcher on the display and the bus, once it has said which source it uses.
bool startOnMonitor(IdleRun &launcher, const SessionBus &bus)
{
    launcher.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    if (!launcher.start(NoSpellTimeout))
        return false;
    QByteArray said;
    if (!QTest::qWaitFor(
                [&] {
                    said += launcher.errorOutput();
                    return said.contains("tells\n");
                },
                SoonMilliseconds))
        return false;
    return said.contains("as GNOME Shell's org.gnome.Mutter.IdleMonitor tells");
}

DbusCaller *startMonitor(std::list<DbusCaller> &monitors, const SessionBus &bus)
{
    DbusCaller &monitor = monitors.emplace_back(bus, QStringLiteral(VELMORA_IDLE_MONITOR_STAND_IN));
    return monitor.isReady() ? &monitor : nullptr;
}

// A display, a bus with the monitor on it, and the launcher on both.
struct MonitorRig
{
    // Empty once the launcher hears the monitor, else what failed.
    QString start()
    {
        if (!display.isReady())
            return display.errorString();
        if (bus.address().isEmpty())
            return QStringLiteral("no dbus-daemon");
        monitor = startMonitor(monitors, bus);
        if (!monitor)
            return QStringLiteral("the monitor's stand-in did not start");
        if (!launcher.isReady() || !startOnMonitor(launcher, bus))
            return QStringLiteral("the launcher does not use the monitor");
        return {};
    }

    VirtualDisplay display;
    Xdotool user {display.name()};
    SessionBus bus;
    std::list<DbusCaller> monitors;
    DbusCaller *monitor = nullptr;
    IdleRun launcher {display};
};

// One idle spell as the monitor tells it: a saver, which a click ends.
QString oneSpell(const VirtualDisplay &display, Xdotool &user, IdleRun &launcher,
                 DbusCaller &monitor)
{
    if (monitor.ask("idle") != "idle")
        return QStringLiteral("the monitor did not fire");
    if (!user.waitForPointer(display.bottomLeft(), SoonMilliseconds))
        return QStringLiteral("no saver");
    for (int click = 0; click < 3 && !launcher.saverPids().isEmpty(); ++click) {
        if (!user.click())
            return QStringLiteral("no click");
        launcher.waitForSavers(0, 2000);
    }
    if (!launcher.saverPids().isEmpty())
        return QStringLiteral("a click did not end the saver");
    // The click was input: the monitor's user-active watch fires.
    if (monitor.ask("active") != "active")
        return QStringLiteral("the monitor did not fire");
    if (!launcher.keepsRunningFor(QuietMilliseconds))
        return QStringLiteral("the launcher ended");
    return {};
}

} // namespace

class tst_IdleMonitor : public QObject
{
    Q_OBJECT

private slots:
    void eachSpellTheMonitorTellsBringsASaver();
    void onlyTheMonitorsOwnerIsHeard();
    void aRestartingShellIsWaitedFor();
};

void tst_IdleMonitor::eachSpellTheMonitorTellsBringsASaver()
{
    MonitorRig rig;
    const QString started = rig.start();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    // The idle watch, and once a spell has come a user-active watch for its end.
    QCOMPARE(rig.monitor->ask("watches"), QByteArray("watches 1 0"));
    for (int spell = 1; spell <= 3; ++spell) {
        const QString failure = oneSpell(rig.display, rig.user, rig.launcher, *rig.monitor);
        QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("spell %1: ").arg(spell) + failure));
        QVERIFY(QTest::qWaitFor([&] { return rig.monitor->ask("watches") == "watches 1 0"; },
                                SoonMilliseconds));
    }
}

void tst_IdleMonitor::onlyTheMonitorsOwnerIsHeard()
{
    MonitorRig rig;
    const QString started = rig.start();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    const SessionBus &bus = rig.bus;
    IdleRun &launcher = rig.launcher;

    // The stand-in numbers its watches from 1: the idle watch's signal, forged.
    DbusCaller forger(bus);
    QVERIFY(forger.isReady());
    for (int i = 0; i < 10; ++i)
        QCOMPARE(forger.ask("emit /org/gnome/Mutter/IdleMonitor/Core org.gnome.Mutter.IdleMonitor "
                            "WatchFired u 1"),
                 QByteArray("emitted"));
    // Other programs come and go on the bus, one taking a name and leaving it.
    {
        std::list<DbusCaller> others;
        for (int i = 0; i < 5; ++i)
            QVERIFY(others.emplace_back(bus).isReady());
        QVERIFY(others.front().ask("own org.velmora.Unrelated").startsWith("owned "));
    }
    QTest::qWait(HeldMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "a forged signal started the saver");
    QVERIFY2(launcher.keepsRunningFor(QuietMilliseconds), "the launcher ended");
    const QString failure = oneSpell(rig.display, rig.user, launcher, *rig.monitor);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// As GNOME Shell restarting (Alt+F2 r on X11): its monitor leaves the bus, and a new one comes.
void tst_IdleMonitor::aRestartingShellIsWaitedFor()
{
    MonitorRig rig;
    const QString started = rig.start();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    IdleRun &launcher = rig.launcher;
    QString failure = oneSpell(rig.display, rig.user, launcher, *rig.monitor);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    rig.monitor->leave();
    QVERIFY2(launcher.keepsRunningFor(3000), "the shell's return was not waited for");
    DbusCaller *returned = startMonitor(rig.monitors, rig.bus);
    QVERIFY(returned);
    // The launcher's watch is added anew, with the new shell.
    QVERIFY2(QTest::qWaitFor([&] { return returned->ask("watches") == "watches 1 0"; },
                             SoonMilliseconds),
             "no idle watch with the shell that came back");
    failure = oneSpell(rig.display, rig.user, launcher, *returned);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(launcher.errorOutput(), QByteArray());
}

QTEST_GUILESS_MAIN(tst_IdleMonitor)
#include "tst_idle_monitor.moc"
