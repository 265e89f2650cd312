#include "deadlines.h"
#include "headless_sway.h"
#include "live_processes.h"
#include "velmora_run.h"
#include "wayland_steps.h"
#include "wayland_user.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

namespace {

// Seconds without input, as short as swayidle takes.
constexpr int IdleSeconds = 2;
// Well within the idle time, so a saver seen by then came too early.
constexpr int TooEarlyMilliseconds = 1000;
// Where the user leaves the pointer before going idle, on the one output.
const QPoint Pointer(400, 300);

QString programName()
{
    return QFileInfo(QStringLiteral(VELMORA_BINARY)).fileName();
}

// swayidle as a user's session runs it, with the program's folder in PATH. Killed at the end:
// a swayidle -w whose command is running does not end on SIGTERM.
class Swayidle
{
public:
    Swayidle(const HeadlessSway &sway, const VelmoraRun &copy, const QString &command)
    {
        m_started = sway.startInSession(m_process, QStringLiteral(SWAYIDLE_PROGRAM),
                                        {QStringLiteral("-w"), QStringLiteral("timeout"),
                                         QString::number(IdleSeconds), command},
                                        copy.programDirectory());
    }
    ~Swayidle()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool isStarted() const { return m_started; }

private:
    QProcess m_process;
    bool m_started = false;
};

// The click is input too: the idle time after it, swayidle rightly starts the saver again. So
// what is to end is the saver that showed, not every copy of the program.
bool waitForEnd(qint64 pid, const QString &binary)
{
    return QTest::qWaitFor([&] { return !livePids(binary).contains(pid); }, SoonMilliseconds);
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_WaylandIdle : public QObject
{
    Q_OBJECT

private slots:
    void swayidleStartsItAndInputEndsIt();
    void leftoverSwayidleStartsASecondThatEndsAtOnce();
};

void tst_WaylandIdle::swayidleStartsItAndInputEndsIt()
{
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    QVERIFY2(user.moveTo(Pointer), qPrintable(user.lastError()));
    // Only the copy: swayidle starts it.
    VelmoraRun copy(sway);
    QVERIFY(copy.isReady());
    const QString binary = QFileInfo(copy.binaryPath()).canonicalFilePath();
    const Swayidle swayidle(sway, copy, programName() + QStringLiteral(" /S"));
    QVERIFY(swayidle.isStarted());

    QTest::qWait(TooEarlyMilliseconds);
    QVERIFY2(livePids(binary).isEmpty(), "started before the idle time was up");
    QVERIFY2(QTest::qWaitFor([&] { return !livePids(binary).isEmpty(); }, SoonMilliseconds),
             "swayidle did not start it");
    QVERIFY2(waitForCover(sway, SoonMilliseconds), "started but not shown");
    const QList<qint64> shown = livePids(binary);
    QCOMPARE(shown.size(), 1);
    QVERIFY(pauseClearOf(sway, shown.first(), {Pointer}));
    QVERIFY2(user.click(), qPrintable(user.lastError()));
    QVERIFY(::kill(pid_t(shown.first()), SIGCONT) == 0);
    QVERIFY2(waitForEnd(shown.first(), binary), "a click did not end it");
}

void tst_WaylandIdle::leftoverSwayidleStartsASecondThatEndsAtOnce()
{
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    QVERIFY2(user.moveTo(Pointer), qPrintable(user.lastError()));
    VelmoraRun copy(sway);
    QVERIFY(copy.isReady());
    const QString binary = QFileInfo(copy.binaryPath()).canonicalFilePath();
    // Each saver's status, one line each as it ends, in a file its user may write.
    const QString statuses = QDir(copy.programDirectory()).filePath(QStringLiteral("statuses"));
    const QString command = programName() + QStringLiteral(" /S; echo $? >> ") + statuses;
    const Swayidle first(sway, copy, command);
    const Swayidle leftover(sway, copy, command);
    QVERIFY(first.isStarted() && leftover.isStarted());

    QVERIFY2(QTest::qWaitFor([&] { return fileContents(statuses) == "0\n"; }, SoonMilliseconds),
             qPrintable("statuses: " + fileContents(statuses)));
    QVERIFY2(waitForCover(sway, SoonMilliseconds), "neither saver shows");
    const QList<qint64> shown = livePids(binary);
    QCOMPARE(shown.size(), 1);
    QVERIFY(pauseClearOf(sway, shown.first(), {Pointer}));
    QVERIFY2(user.click(), qPrintable(user.lastError()));
    QVERIFY(::kill(pid_t(shown.first()), SIGCONT) == 0);
    QVERIFY2(waitForEnd(shown.first(), binary), "a click did not end it");
    // Those started again after the click may have added theirs since.
    QVERIFY2(QTest::qWaitFor([&] { return fileContents(statuses).startsWith("0\n0\n"); },
                             SoonMilliseconds),
             qPrintable("statuses: " + fileContents(statuses)));
}

QTEST_GUILESS_MAIN(tst_WaylandIdle)
#include "tst_wayland_idle.moc"
