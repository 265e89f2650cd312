#include "deadlines.h"
#include "headless_sway.h"
#include "recorder_window.h"
#include "saver_cases.h"
#include "velmora_run.h"
#include "verify_on_failure.h"
#include "wayland_steps.h"
#include "wayland_user.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QRect FirstOutput(0, 0, 800, 600);
// Beside the first and as tall, so that the layout has no part that no output shows.
const QRect AddedOutput(800, 0, 700, 600);

// Whoever else can write beside the compositor's socket: nobody's account.
constexpr uid_t OtherUser = 65534;

// The instance lock files beside the compositor's socket.
QStringList lockFiles(const HeadlessSway &sway)
{
    return QDir(sway.sessionRuntimeDirectory())
            .entryList({QStringLiteral("velmora-*")}, QDir::AllEntries | QDir::System);
}

// Where a saver on the compositor takes its instance lock, as one run shows it; empty when
// none did.
QString lockPath(const HeadlessSway &sway, WaylandUser &user)
{
    VelmoraRun run(sway);
    if (!user.moveTo(FirstOutput.center()) || !startSaver(sway, run))
        return {};
    const QStringList held = lockFiles(sway);
    if (!clickToEnd(sway, user, run, FirstOutput.center()) || held.size() != 1)
        return {};
    return QDir(sway.sessionRuntimeDirectory()).filePath(held.first());
}

} // namespace

class tst_WaylandSession : public QObject
{
    Q_OBJECT

private slots:
    void addedOutputIsCovered();
    void removedOutputIsLetGo();
    void outputsGoingAndComingKeepEverythingCovered();
    void anOutputAwayForAWhileLeavesNoDropAway();
    void compositorGoneEndsWithStatusOne();
    void terminationSignalsEndWithZero_data();
    void terminationSignalsEndWithZero();
    void secondSaverEndsAtOnce_data();
    void secondSaverEndsAtOnce();
    void nothingPlantedAtTheLockKeepsItAway_data();
    void nothingPlantedAtTheLockKeepsItAway();
    void earlyTerminationLeavesNoLock();
    void fewDescriptorsBlameNoCompositor();
};

void tst_WaylandSession::addedOutputIsCovered()
{
    HeadlessSway sway({FirstOutput});
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    VelmoraRun run(sway);
    QVERIFY(startSaver(sway, run));

    const QString added = sway.addOutput(AddedOutput);
    QVERIFY2(!added.isEmpty(), qPrintable(sway.log()));
    QCOMPARE(sway.layout(), FirstOutput | AddedOutput);
    QVERIFY2(waitForCover(sway, SoonMilliseconds), "the added output stays uncovered");
    QVERIFY(run.keepsRunningFor(0));
    QVERIFY2(user.moveTo(AddedOutput.center()), qPrintable(user.lastError()));
    QVERIFY(clickToEnd(sway, user, run, AddedOutput.center()));
    QCOMPARE(run.exitCode(), 0);
}

void tst_WaylandSession::removedOutputIsLetGo()
{
    HeadlessSway outer;
    QVERIFY2(outer.isReady(), qPrintable(outer.errorString()));
    HeadlessSway sway(outer, 2);
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    VelmoraRun run(sway);
    QVERIFY(startSaver(sway, run));

    QVERIFY2(sway.removeOutput(QStringLiteral("WL-2")), qPrintable(sway.log()));
    QCOMPARE(sway.outputs().size(), 1);
    VERIFY_ON_FAILURE(run.keepsRunningFor(QuietMilliseconds), qPrintable(run.errorOutput()));
    // The outer sway gives the one left the room: it is covered at its new size.
    QVERIFY2(waitForCover(sway, SoonMilliseconds), "the output left is not covered");
    // Wherever sway put the pointer when its output went, the click is to be at a known place.
    const QPoint pointer = sway.layout().center();
    QVERIFY2(user.moveTo(pointer), qPrintable(user.lastError()));
    QVERIFY(clickToEnd(sway, user, run, pointer));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
}

void tst_WaylandSession::outputsGoingAndComingKeepEverythingCovered()
{
    HeadlessSway outer;
    QVERIFY2(outer.isReady(), qPrintable(outer.errorString()));
    HeadlessSway sway(outer, 2);
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    RecorderWindow window(sway);
    QVERIFY(window.waitForFocus(SoonMilliseconds));
    VelmoraRun run(sway);
    QVERIFY(startSaver(sway, run));

    // Each output in turn goes, so the one whose surface had the keyboard goes too; a new one
    // comes after, which may take the place in memory of the one gone. Keys reach no window
    // throughout.
    const auto keysReachNoWindow = [&] {
        return user.pressKeys({QStringLiteral("a")}) && run.keepsRunningFor(QuietMilliseconds)
                && window.waitForInput(QuietMilliseconds).isEmpty();
    };
    for (const QString &gone : {QStringLiteral("WL-1"), QStringLiteral("WL-2")}) {
        QVERIFY2(sway.removeOutput(gone), qPrintable(sway.log()));
        // The outer sway gives the output left the room: covered at its new size, the saver has
        // handled the loss, and the keys that come during it are not what this is about.
        QVERIFY2(waitForCover(sway, SoonMilliseconds),
                 qPrintable(
                         QStringLiteral("the output left is not covered once %1 went").arg(gone)));
        QVERIFY2(keysReachNoWindow(), qPrintable(QStringLiteral("once %1 went").arg(gone)));
        QVERIFY(sway.message({QStringLiteral("create_output")}));
        QVERIFY2(QTest::qWaitFor([&] { return sway.outputs().size() == 2; }, SoonMilliseconds),
                 qPrintable(sway.log()));
        QVERIFY2(waitForCover(sway, SoonMilliseconds),
                 qPrintable(QStringLiteral("not every output covered after %1 went").arg(gone)));
        QVERIFY2(keysReachNoWindow(),
                 qPrintable(QStringLiteral("once one came after %1").arg(gone)));
    }
    const QPoint pointer = sway.layout().center();
    QVERIFY2(user.moveTo(pointer), qPrintable(user.lastError()));
    QVERIFY(clickToEnd(sway, user, run, pointer));
    QCOMPARE(run.exitCode(), 0);
}

void tst_WaylandSession::anOutputAwayForAWhileLeavesNoDropAway()
{
    HeadlessSway sway({FirstOutput, AddedOutput});
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    QVERIFY2(user.moveTo(FirstOutput.center()), qPrintable(user.lastError()));
    VelmoraRun run(sway);
    QVERIFY(startSaver(sway, run));
    const QString second = sway.outputs().last().name;
    const auto place = [&](int x) {
        return sway.message({QStringLiteral("output"), second, QStringLiteral("position"),
                             QString::number(x), QStringLiteral("0")});
    };
    // Long enough for every drop to wrap round the field at least once while it spans the
    // outputs so far apart.
    QVERIFY(place(100000));
    QTest::qWait(3000);
    QVERIFY(place(AddedOutput.x()));
    QVERIFY(QTest::qWaitFor([&] { return sway.layout() == (FirstOutput | AddedOutput); },
                            SoonMilliseconds));
    QVERIFY2(waitForCover(sway, SoonMilliseconds), "not every output covered again");
    // All ten in sight again at once, though now and then two cover each other.
    int most = 0;
    for (int shot = 0; shot < 20 && most < 10; ++shot) {
        QTest::qWait(100);
        most = std::max(most, int(takeDropCensus(sway.screenshot()).boxes.size()));
    }
    QVERIFY2(most >= 9, qPrintable(QStringLiteral("at most %1 drops in sight").arg(most)));
    QVERIFY(clickToEnd(sway, user, run, FirstOutput.center()));
    QCOMPARE(run.exitCode(), 0);
}

void tst_WaylandSession::compositorGoneEndsWithStatusOne()
{
    HeadlessSway sway;
    VERIFY_CASE(::compositorGoneEndsWithStatusOne(sway));
}

void tst_WaylandSession::terminationSignalsEndWithZero_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void tst_WaylandSession::terminationSignalsEndWithZero()
{
    QFETCH(int, number);
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    VelmoraRun run(sway);
    QVERIFY(startSaver(sway, run));
    QVERIFY(run.signal(number));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.errorOutput(), QByteArray());
}

void tst_WaylandSession::secondSaverEndsAtOnce_data()
{
    QTest::addColumn<bool>("otherwise");
    QTest::newRow("the same session's variables") << false;
    // The display is the same socket however it is reached.
    QTest::newRow("another runtime folder, the socket by its full path") << true;
}

void tst_WaylandSession::secondSaverEndsAtOnce()
{
    QFETCH(bool, otherwise);
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    QVERIFY2(user.moveTo(FirstOutput.center()), qPrintable(user.lastError()));
    VelmoraRun first(sway);
    QVERIFY(startSaver(sway, first));

    QTemporaryDir otherRuntime;
    QVERIFY(otherRuntime.isValid());
    QVERIFY(!sway.sessionUser() || sway.sessionUser()->take(otherRuntime.path()));
    VelmoraRun second(sway, otherwise ? otherRuntime.path() : QString());
    if (otherwise) {
        const QString socket = sway.programEnvironment().value(QStringLiteral("WAYLAND_DISPLAY"));
        second.setEnvironmentVariable(QStringLiteral("WAYLAND_DISPLAY"),
                                      sway.sessionRuntimeDirectory() + u'/' + socket);
    }
    QVERIFY(second.start({QStringLiteral("/S")}));
    QVERIFY2(second.waitForExit(SoonMilliseconds), "the second saver keeps running");
    QVERIFY(second.exitedNormally());
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(first.keepsRunningFor(QuietMilliseconds), "the first ended with the second");
    QVERIFY(waitForCover(sway, 0));
    QVERIFY(clickToEnd(sway, user, first, FirstOutput.center()));
    QCOMPARE(first.exitCode(), 0);

    // With the first gone, a saver starts again.
    QVERIFY(startSaver(sway, second));
    QVERIFY(second.keepsRunningFor(QuietMilliseconds));
    QVERIFY(clickToEnd(sway, user, second, FirstOutput.center()));
}

void tst_WaylandSession::nothingPlantedAtTheLockKeepsItAway_data()
{
    QTest::addColumn<QString>("planted");
    // Followed, the link would have the saver make the file it leads to, where its user may.
    QTest::newRow("a link to a file yet to be made") << QStringLiteral("link");
    // Held by whoever could write beside the socket.
    QTest::newRow("another user's file, locked") << QStringLiteral("file");
    QTest::newRow("another user's folder, locked") << QStringLiteral("folder");
}

void tst_WaylandSession::nothingPlantedAtTheLockKeepsItAway()
{
    QFETCH(QString, planted);
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    if (planted != u"link" && ::geteuid() != 0)
        QSKIP("only root can make a file another user's");
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    const QString lock = lockPath(sway, user);
    QVERIFY2(!lock.isEmpty(), "no saver took a lock beside the socket");
    QVERIFY(!QFile::exists(lock));
    const QByteArray path = QFile::encodeName(lock);
    const QString target = QDir(sway.sessionRuntimeDirectory()).filePath(QStringLiteral("victim"));
    int held = -1;
    if (planted == u"link") {
        QVERIFY(QFile::link(target, lock));
    } else {
        if (planted == u"file")
            held = ::open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        else if (::mkdir(path, 0755) == 0)
            held = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(held >= 0);
        QVERIFY(::fchmod(held, planted == u"file" ? 0644 : 0755) == 0);
        QVERIFY(::fchown(held, OtherUser, OtherUser) == 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    }

    VelmoraRun run(sway);
    QVERIFY2(startSaver(sway, run), "the saver stayed away");
    QVERIFY(run.keepsRunningFor(0));
    QVERIFY2(!QFile::exists(target), "the saver made the file the link leads to");
    QVERIFY(clickToEnd(sway, user, run, FirstOutput.center()));
    QCOMPARE(run.exitCode(), 0);
    // It said why it showed without the check, in one line that names the path.
    const QByteArray error = run.errorOutput();
    QVERIFY2(error.count('\n') == 1 && error.contains(path), error.constData());
    // What was planted is not the saver's to remove.
    QVERIFY(QFileInfo(lock).exists() || QFileInfo(lock).isSymLink());
    if (held >= 0)
        ::close(held);
}

void tst_WaylandSession::earlyTerminationLeavesNoLock()
{
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    QString unreachable;
    const QString slowLock
            = sway.sessionUser()->reachable(QStringLiteral(VELMORA_SLOW_LOCK), &unreachable);
    QVERIFY2(!slowLock.isEmpty(), qPrintable(unreachable));
    constexpr int Runs = 3;
    for (int attempt = 1; attempt <= Runs; ++attempt) {
        VelmoraRun run(sway);
        // The lock file made but not yet locked for long enough that the signal comes then.
        run.setEnvironmentVariable(QStringLiteral("LD_PRELOAD"), slowLock);
        QVERIFY(run.start({QStringLiteral("/S")}));
        QVERIFY2(QTest::qWaitFor([&] { return !lockFiles(sway).isEmpty(); }, SoonMilliseconds),
                 "no lock file appeared");
        QVERIFY(run.signal(SIGTERM));
        QVERIFY(run.waitForExit(SoonMilliseconds));
        QVERIFY(run.exitedNormally());
        QCOMPARE(run.exitCode(), 0);
        QVERIFY2(lockFiles(sway).isEmpty(),
                 qPrintable(QStringLiteral("run %1 left %2")
                                    .arg(attempt)
                                    .arg(lockFiles(sway).join(u' '))));
    }
}

void tst_WaylandSession::fewDescriptorsBlameNoCompositor()
{
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    QVERIFY2(user.moveTo(FirstOutput.center()), qPrintable(user.lastError()));
    // Past the three standard streams, from none to more than the saver needs: at each limit it
    // either shows and ends as asked, or ends at once, with one line that says what it lacks.
    QStringList wrong;
    int shownFrom = 0;
    VelmoraRun run(sway);
    for (const int limit : {4, 5, 6, 7, 8, 10, 12, 16, 20, 24, 25, 32}) {
        run.limitDescriptorsAtStart(limit);
        QVERIFY(run.start({QStringLiteral("/S")}));
        bool ended = false;
        QVERIFY(QTest::qWaitFor(
                [&] { return (ended = run.waitForExit(50)) || waitForCover(sway, 0); },
                SoonMilliseconds));
        if (ended) {
            const QByteArray error = run.errorOutput();
            if (run.exitCode() != 1 || error.count('\n') != 1
                || !(error.contains("open files") || error.contains("descriptor")))
                wrong << QStringLiteral("%1: status %2, %3")
                                 .arg(limit)
                                 .arg(run.exitCode())
                                 .arg(QString::fromLocal8Bit(error).trimmed());
            continue;
        }
        shownFrom = shownFrom ? shownFrom : limit;
        if (!clickToEnd(sway, user, run, FirstOutput.center()) || run.exitCode() != 0)
            wrong << QStringLiteral("%1: a saver that did not end as asked: %2")
                             .arg(limit)
                             .arg(QString::fromLocal8Bit(run.errorOutput()).trimmed());
        // So that the next run's cover is its own.
        QVERIFY(QTest::qWaitFor([&] { return !waitForCover(sway, 0); }, SoonMilliseconds));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    QVERIFY2(shownFrom > 0, "no limit let the saver show");
    qInfo("the saver shows from a limit of %d descriptors on", shownFrom);
}

QTEST_GUILESS_MAIN(tst_WaylandSession)
#include "tst_wayland_session.moc"
