/*
 * Runs the saver's real X window against a scripted monitor and checks that its drop timer runs
 * after an "on" answer and stands still after an "off" one. The platform hands the view a query
 * that takes its answers from the test's lambda. That lambda is both script and probe: before
 * giving the next answer it records what the previous one did to the timer. When the script runs
 * out it quits the event loop, and the record must equal the script.
 */
#include "event_loop.h"
#include "exit_status.h"
#include "fake_platform.h"
#include "saver_window.h"
#include "termination_signals.h"
#include "virtual_display.h"
#include "xcb_connection.h"
#include "xcb_dpms.h"
#include "xcb_saver_view.h"

#include <QTest>

#include <functional>

namespace {

// Answers as the server would, from the loop, a moment after the question.
class ScriptedMonitorQuery : public MonitorPowerQuery
{
public:
    ScriptedMonitorQuery(EventLoop &loop, std::function<bool()> monitorOn)
        : m_loop(loop)
        , m_monitorOn(std::move(monitorOn))
    { }

    void ask(std::function<void(bool on)> answer) override
    {
        // Answering through the loop keeps the caller from being re-entered within its own
        // question. The callback captures this, so the query must still exist when the timer
        // fires.
        m_loop.startTimer(std::chrono::milliseconds(0),
                          [this, answer = std::move(answer)] { answer(m_monitorOn()); });
    }

private:
    EventLoop &m_loop;
    std::function<bool()> m_monitorOn;
};

// The fake platform's services, with the saver's real window on the test's X server, whose
// monitor power the test answers for: no virtual server has DPMS.
class ScriptedMonitorPlatform : public FakePlatform
{
public:
    ScriptedMonitorPlatform(XcbConnection &connection, EventLoop &loop,
                            std::function<bool()> monitorOn)
        : m_connection(connection)
        , m_loop(loop)
        , m_monitorOn(std::move(monitorOn))
    { }

    std::unique_ptr<SaverView> createSaverView(Form1 &form1) override
    {
        // The function is copied, not moved, so the platform keeps its own; the copies share the
        // test's counters, which the lambda captures by reference.
        return std::make_unique<XcbSaverView>(
                form1, m_connection, m_loop, *this,
                std::make_unique<ScriptedMonitorQuery>(m_loop, m_monitorOn),
                XcbSaverView::Heard {});
    }

private:
    XcbConnection &m_connection;
    EventLoop &m_loop;
    std::function<bool()> m_monitorOn;
};

struct Saver : Form1::Owner
{
    bool setupMode() const override { return false; }
    void ExitSequence() override { ++ends; }
    int ends = 0;
};

} // namespace

class tst_X11MonitorPower : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { catchTerminationSignals(0); }
    void dropsRestWhileTheMonitorIsOff_data();
    void dropsRestWhileTheMonitorIsOff();
};

void tst_X11MonitorPower::dropsRestWhileTheMonitorIsOff_data()
{
    QTest::addColumn<QList<bool>>("answers");
    QTest::newRow("on throughout") << QList<bool> {true, true};
    QTest::newRow("off a while, then on") << QList<bool> {true, false, false, true};
    QTest::newRow("off from the first answer") << QList<bool> {false, true};
}

void tst_X11MonitorPower::dropsRestWhileTheMonitorIsOff()
{
    QFETCH(QList<bool>, answers);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    // Must precede open(), which is passed no display name.
    qputenv("DISPLAY", display.name().toLocal8Bit());
    std::string failure;
    const std::unique_ptr<XcbConnection> connection = XcbConnection::open(failure);
    QVERIFY2(connection, failure.c_str());
    EventLoop loop(ExitNoDisplay);
    loop.add(*connection);

    // Whether the drops fell after each answer, as the next question finds them.
    QList<bool> falling;
    qsizetype asked = 0;
    const SaverView *view = nullptr;
    // N answers take N + 1 questions: with {true, false}, the first question records nothing, the
    // second records the state after true, and the third records the state after false and quits.
    ScriptedMonitorPlatform platform(*connection, loop, [&] {
        if (asked > 0)
            falling.append(view->timerActive());
        if (asked == answers.size()) {
            loop.quit(0);
            return true;
        }
        return answers[asked++];
    });
    Saver saver;
    Form1 form1(10, platform, saver);
    // Set before the loop runs, since the lambda dereferences it from the second question on.
    view = &form1.view();
    form1.show();
    QCOMPARE(loop.run(), 0);
    QCOMPARE(falling, answers);
    // A monitor going off must pause the drops, not end the saver.
    QCOMPARE(saver.ends, 0);
    QCOMPARE(platform.errors, QList<std::string>());
}

QTEST_GUILESS_MAIN(tst_X11MonitorPower)
#include "tst_x11_monitor_power.moc"
