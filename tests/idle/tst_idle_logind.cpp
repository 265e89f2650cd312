#include "deadlines.h"
#include "idle_run.h"
#include "idle_timing.h"
#include "live_processes.h"
#include "saver_steps.h"
#include "session_bus.h"
#include "virtual_display.h"
#include "xdotool.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <optional>

namespace {

// After what held it off has ended, the saver is due after the idle time; the rest is room for
// a loaded machine.
constexpr int DueMilliseconds = IdleSeconds * 1000 + 5000;
const QPoint UserPointer(222, 111);

// The launcher on Xvfb with a system bus of the test's own, where the stand-in serves logind,
// and another client that sends the same signals as logind does, which must change nothing;
// and a session bus, where the launcher serves org.freedesktop.ScreenSaver and its status.
class LogindRig
{
public:
    LogindRig()
        : user(display.name())
        , logind(bus, QStringLiteral(VELMORA_LOGIND_STAND_IN))
        , forger(bus, QStringLiteral(VELMORA_LOGIND_STAND_IN), {QStringLiteral("forger")})
        , launcher(display)
    {
        launcher.setEnvironmentVariable(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
        launcher.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                        sessionBus.address());
    }

    // Empty when all is ready, else what is not.
    QString failure() const
    {
        if (!display.isReady())
            return display.errorString();
        if (bus.address().isEmpty() || sessionBus.address().isEmpty())
            return QStringLiteral("no dbus-daemon");
        if (!logind.isReady() || !forger.isReady())
            return QStringLiteral("the logind stand-in did not start");
        return launcher.isReady() ? QString() : QStringLiteral("no copy of the launcher");
    }

    // Starts the launcher with the pointer at UserPointer; true once its saver is up.
    bool startUntilSaver(const QStringList &arguments = {})
    {
        return placePointer(user, UserPointer) && launcher.start(IdleTimeout + arguments)
                && saverShows();
    }
    bool saverShows() { return user.waitForPointer(display.bottomLeft(), SoonMilliseconds); }
    // What the launcher's status method answers, as gdbus prints it.
    QByteArray status() const
    {
        return gdbusCall(sessionBus, QStringLiteral("org.velmora.Idle"),
                         QStringLiteral("/org/velmora/Idle"),
                         QStringLiteral("org.velmora.Idle.GetStatus"));
    }
    // True once the saver has ended and put the pointer back.
    bool saverEnded()
    {
        return launcher.waitForSavers(0, SoonMilliseconds)
                && user.waitForPointer(UserPointer, SoonMilliseconds);
    }

    VirtualDisplay display;
    Xdotool user;
    SystemBus bus;
    SessionBus sessionBus;
    DbusCaller logind;
    DbusCaller forger;
    IdleRun launcher;
};

} // namespace

class tst_IdleLogind : public QObject
{
    Q_OBJECT

private slots:
    void anIdleInhibitorKeepsItAway();
    void sleepEndsTheSaverAndResumeCountsAfresh();
    void theSessionsLockEndsItUntilUnlock();
    void locksOnceTheSaverHasShownLongEnough_data();
    void locksOnceTheSaverHasShownLongEnough();
    void aUserBackSoonerOnlyEndsTheSaver();
    void theScreenSaversLockLocksTheSameWay_data();
    void theScreenSaversLockLocksTheSameWay();
    void aLockCommandThatHangsOrFailsStallsNothing_data();
    void aLockCommandThatHangsOrFailsStallsNothing();
    void withoutLogindSaysSoOnceAndStillStarts_data();
    void withoutLogindSaysSoOnceAndStillStarts();
};

void tst_IdleLogind::anIdleInhibitorKeepsItAway()
{
    LogindRig rig;
    QVERIFY2(rig.failure().isEmpty(), qPrintable(rig.failure()));
    // As systemd-inhibit --what=idle beside a lid switch inhibitor.
    QCOMPARE(rig.logind.ask("block handle-lid-switch:idle"), QByteArray("block"));
    QVERIFY(rig.launcher.start(IdleTimeout));
    QTest::qWait(TooEarlyMilliseconds);
    // Once the launcher knows, another client says there are none.
    QCOMPARE(rig.forger.ask("block -"), QByteArray("block"));
    QTest::qWait(HeldMilliseconds);
    QVERIFY2(rig.launcher.saverPids().isEmpty(), "started while an idle inhibitor was held");
    // Its --status names who holds it, as logind lists its inhibitors.
    const QByteArray held = rig.status();
    QVERIFY2(held.contains("('logind', 'velmora-test', 'a film plays', 'holds')"),
             held.constData());

    // What is left blocks sleep alone.
    QCOMPARE(rig.logind.ask("block sleep"), QByteArray("block"));
    QVERIFY2(rig.launcher.waitForSavers(1, DueMilliseconds), "no saver once the inhibitor ended");
    const QByteArray free = rig.status();
    QVERIFY2(!free.contains("'velmora-test'") && !free.contains("'holds'"), free.constData());
}

void tst_IdleLogind::sleepEndsTheSaverAndResumeCountsAfresh()
{
    LogindRig rig;
    QVERIFY2(rig.failure().isEmpty(), qPrintable(rig.failure()));
    QCOMPARE(rig.logind.ask("delays"), QByteArray("delays 0"));
    QVERIFY2(rig.startUntilSaver(), "no saver");
    // While it shows, logind is to wait for it to end before the system sleeps.
    QTRY_COMPARE(rig.logind.ask("delays"), QByteArray("delays 1"));
    QCOMPARE(rig.forger.ask("sleep"), QByteArray("sleep"));
    QTest::qWait(QuietMilliseconds);
    QCOMPARE(rig.launcher.saverPids().size(), 1);

    QCOMPARE(rig.logind.ask("sleep"), QByteArray("sleep"));
    QVERIFY2(rig.saverEnded(), "the saver did not end before the sleep");
    QTRY_COMPARE(rig.logind.ask("delays"), QByteArray("delays 0"));
    QCOMPARE(rig.logind.ask("resume"), QByteArray("resume"));
    // No saver over the resumed session: it comes only after another idle time.
    QTest::qWait(TooEarlyMilliseconds);
    QVERIFY2(rig.launcher.saverPids().isEmpty(), "a saver over the resumed session");
    QVERIFY2(rig.launcher.waitForSavers(1, DueMilliseconds), "no saver after the resume");
}

void tst_IdleLogind::theSessionsLockEndsItUntilUnlock()
{
    LogindRig rig;
    QVERIFY2(rig.failure().isEmpty(), qPrintable(rig.failure()));
    QCOMPARE(rig.logind.ask("idlehint"), QByteArray("idlehint false"));
    QVERIFY2(rig.startUntilSaver(), "no saver");
    QTRY_COMPARE(rig.logind.ask("idlehint"), QByteArray("idlehint true"));
    // Another session's lock, and a lock from anybody but logind.
    QCOMPARE(rig.logind.ask("lock-other"), QByteArray("lock-other"));
    QCOMPARE(rig.forger.ask("lock"), QByteArray("lock"));
    QTest::qWait(QuietMilliseconds);
    QCOMPARE(rig.launcher.saverPids().size(), 1);

    // As loginctl lock-session: the locker is to be seen.
    QCOMPARE(rig.logind.ask("lock"), QByteArray("lock"));
    QVERIFY2(rig.saverEnded(), "the saver did not end for the lock");
    QTRY_COMPARE(rig.logind.ask("idlehint"), QByteArray("idlehint false"));
    // The user types at the locker and leaves again: no saver while it is locked.
    QVERIFY(rig.user.moveTo(UserPointer + QPoint(5, 5)));
    QTest::qWait(HeldMilliseconds);
    QVERIFY2(rig.launcher.saverPids().isEmpty(), "a saver while the session was locked");
    QCOMPARE(rig.forger.ask("unlock"), QByteArray("unlock"));
    QTest::qWait(QuietMilliseconds);
    QVERIFY2(rig.launcher.saverPids().isEmpty(), "a saver after a forged unlock");
    QCOMPARE(rig.logind.ask("unlock"), QByteArray("unlock"));
    QVERIFY2(rig.launcher.waitForSavers(1, DueMilliseconds), "no saver after the unlock");
}

void tst_IdleLogind::locksOnceTheSaverHasShownLongEnough_data()
{
    QTest::addColumn<bool>("withCommand");
    QTest::newRow("through logind") << false;
    QTest::newRow("through --lock-command, without a shell") << true;
}

void tst_IdleLogind::locksOnceTheSaverHasShownLongEnough()
{
    QFETCH(bool, withCommand);
    LogindRig rig;
    QVERIFY2(rig.failure().isEmpty(), qPrintable(rig.failure()));
    // A name that a shell would have expanded and split.
    const QString mark
            = QDir(rig.launcher.programDirectory()).filePath(QStringLiteral("locked $HOME *"));
    QStringList arguments {QStringLiteral("--lock-after"), QStringLiteral("1")};
    if (withCommand)
        arguments << QStringLiteral("--lock-command") << QStringLiteral("touch '%1'").arg(mark);
    QVERIFY2(rig.startUntilSaver(arguments), "no saver");

    QVERIFY2(rig.saverEnded(), "the saver did not end once locked");
    if (withCommand) {
        QTRY_VERIFY2(QFile::exists(mark), "the lock command did not run as given");
        QCOMPARE(rig.logind.ask("locks"), QByteArray("locks 0"));
    } else {
        QCOMPARE(rig.logind.ask("locks"), QByteArray("locks 1"));
        // logind's own Lock signal holds it off until the unlock.
        QTest::qWait(HeldMilliseconds);
        QVERIFY2(rig.launcher.saverPids().isEmpty(), "a saver while the session was locked");
    }
    QVERIFY2(rig.launcher.keepsRunningFor(QuietMilliseconds), "the launcher ended");
}

void tst_IdleLogind::aUserBackSoonerOnlyEndsTheSaver()
{
    LogindRig rig;
    QVERIFY2(rig.failure().isEmpty(), qPrintable(rig.failure()));
    QVERIFY2(rig.startUntilSaver({QStringLiteral("--lock-after"), QStringLiteral("4")}),
             "no saver");
    // The fourth move ends it, wherever the drops are.
    for (int move = 0; move < 4; ++move)
        QVERIFY(rig.user.moveBy({7, 7}));
    QVERIFY2(rig.launcher.waitForSavers(0, SoonMilliseconds), "moves did not end the saver");
    QTest::qWait(HeldMilliseconds);
    QCOMPARE(rig.logind.ask("locks"), QByteArray("locks 0"));
}

void tst_IdleLogind::theScreenSaversLockLocksTheSameWay_data()
{
    QTest::addColumn<bool>("withCommand");
    QTest::newRow("through logind") << false;
    QTest::newRow("through --lock-command") << true;
}

void tst_IdleLogind::theScreenSaversLockLocksTheSameWay()
{
    QFETCH(bool, withCommand);
    LogindRig rig;
    QVERIFY2(rig.failure().isEmpty(), qPrintable(rig.failure()));
    const QString mark = QDir(rig.launcher.programDirectory()).filePath(QStringLiteral("locked"));
    QStringList arguments;
    if (withCommand)
        arguments << QStringLiteral("--lock-command") << QStringLiteral("touch ") + mark;
    QVERIFY2(rig.startUntilSaver(arguments), "no saver");

    QCOMPARE(gdbusCall(rig.sessionBus, QStringLiteral("org.freedesktop.ScreenSaver"),
                       QStringLiteral("/org/freedesktop/ScreenSaver"),
                       QStringLiteral("org.freedesktop.ScreenSaver.Lock")),
             QByteArray("()"));
    QVERIFY2(rig.saverEnded(), "the saver did not end once locked");
    if (withCommand)
        QTRY_VERIFY2(QFile::exists(mark), "the lock command did not run");
    QCOMPARE(rig.logind.ask("locks"), withCommand ? QByteArray("locks 0") : QByteArray("locks 1"));
}

void tst_IdleLogind::aLockCommandThatHangsOrFailsStallsNothing_data()
{
    QTest::addColumn<bool>("hangs");
    QTest::newRow("a locker that stays, as swaylock does") << true;
    QTest::newRow("no such program") << false;
}

void tst_IdleLogind::aLockCommandThatHangsOrFailsStallsNothing()
{
    QFETCH(bool, hangs);
    LogindRig rig;
    QVERIFY2(rig.failure().isEmpty(), qPrintable(rig.failure()));
    // A copy of sleep, so that its run is told from every other.
    const QString locker = QDir(rig.launcher.programDirectory()).filePath(QStringLiteral("locker"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), locker));
    const QString command
            = hangs ? locker + QStringLiteral(" 600") : QStringLiteral("/nonexistent/locker");
    QVERIFY2(rig.startUntilSaver({QStringLiteral("--lock-after"), QStringLiteral("1"),
                                  QStringLiteral("--lock-command"), command}),
             "no saver");
    if (hangs) {
        QVERIFY2(rig.saverEnded(), "the saver did not end once locked");
        QCOMPARE(livePids(locker).size(), 1);
        // While it runs, the session counts as locked.
        QTest::qWait(HeldMilliseconds);
        QVERIFY2(rig.launcher.saverPids().isEmpty(), "a saver over the locker");
    } else {
        QByteArray said;
        QTRY_VERIFY2((said += rig.launcher.errorOutput()).contains("cannot run the lock command"),
                     said.constData());
        // Not locked: the saver at least covers the screen.
        QCOMPARE(rig.launcher.saverPids().size(), 1);
    }
    QVERIFY(rig.launcher.signal(SIGTERM));
    QVERIFY2(rig.launcher.waitForExit(SoonMilliseconds), "the launcher did not end");
    QCOMPARE(rig.launcher.exitCode(), 0);
    QVERIFY(rig.launcher.saverPids().isEmpty());
    // The session stays locked when the launcher ends.
    QCOMPARE(livePids(locker).size(), hangs ? 1 : 0);
    for (const qint64 pid : livePids(locker))
        ::kill(pid_t(pid), SIGKILL);
}

void tst_IdleLogind::withoutLogindSaysSoOnceAndStillStarts_data()
{
    QTest::addColumn<QString>("logind");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("no system bus") << "" << QByteArray("velmora-idle: no system bus: ");
    QTest::newRow("no logind on it") << "absent"
                                     << QByteArray("velmora-idle: logind does not run on the "
                                                   "system bus: ");
    QTest::newRow("a logind that never answers")
            << "silent" << QByteArray("velmora-idle: logind does not answer within 2 s: ");
}

void tst_IdleLogind::withoutLogindSaysSoOnceAndStillStarts()
{
    QFETCH(QString, logind);
    QFETCH(QByteArray, line);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    SystemBus bus;
    std::optional<DbusCaller> silent;
    if (logind == QStringLiteral("silent")) {
        silent.emplace(bus, QStringLiteral(VELMORA_LOGIND_STAND_IN), QStringList {logind});
        QVERIFY(silent->isReady());
    }
    IdleRun launcher(display);
    QVERIFY(launcher.isReady());
    if (!logind.isEmpty())
        launcher.setEnvironmentVariable(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    QVERIFY(launcher.start(IdleTimeout));
    QVERIFY2(user.waitForPointer(display.bottomLeft(), SoonMilliseconds), "no saver");
    // The bound of the one question has passed.
    QTest::qWait(3000);
    const QList<QByteArray> said = launcher.errorOutput().split('\n');
    QCOMPARE(std::count_if(said.begin(), said.end(),
                           [&](const QByteArray &each) { return each.startsWith(line); }),
             1);
    // And nothing else about logind.
    QCOMPARE(std::count_if(said.begin(), said.end(),
                           [](const QByteArray &each) { return each.contains("logind"); }),
             1);
}

QTEST_GUILESS_MAIN(tst_IdleLogind)
#include "tst_idle_logind.moc"
