#include "event_loop.h"
#include "termination_signals.h"

#include <QElapsedTimer>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A pipe standing in for a window system's connection.
class PipeSource : public EventSource
{
public:
    PipeSource()
    {
        if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            m_pipe[0] = m_pipe[1] = -1;
    }
    ~PipeSource() override
    {
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    void send(char byte) { QCOMPARE(::write(m_pipe[1], &byte, 1), 1); }

    int descriptor() const override { return m_pipe[0]; }
    bool prepareToWait() override
    {
        ++prepared;
        return !queued.empty();
    }
    void dispatch(bool readable) override
    {
        char byte;
        while (readable && ::read(m_pipe[0], &byte, 1) == 1)
            queued.push_back(byte);
        if (onDispatch)
            onDispatch();
    }

    int prepared = 0;
    std::string queued;
    std::function<void()> onDispatch;

private:
    int m_pipe[2];
};

} // namespace

class tst_EventLoop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { catchTerminationSignals(0); }
    void sourceInputIsDispatchedAfterPreparing();
    void queuedEventsDoNotWaitForTheDescriptor();
    void ticksComeAtTheIntervalUntilStopped();
    void terminationSignalRunsTheHandlerNotTheEarlyExit();
};

void tst_EventLoop::sourceInputIsDispatchedAfterPreparing()
{
    EventLoop loop;
    PipeSource source;
    loop.add(source);
    source.onDispatch = [&] {
        if (source.queued == "ab")
            loop.quit(7);
    };
    source.send('a');
    source.send('b');
    QCOMPARE(loop.run(), 7);
    QVERIFY(source.prepared >= 1);
}

void tst_EventLoop::queuedEventsDoNotWaitForTheDescriptor()
{
    // Nothing will ever be written: only the queue tells the loop not to block.
    EventLoop loop;
    PipeSource source;
    source.queued = "x";
    int dispatches = 0;
    source.onDispatch = [&] {
        if (++dispatches == 3)
            loop.quit(0);
    };
    loop.add(source);
    QCOMPARE(loop.run(), 0);
    QCOMPARE(dispatches, 3);
}

void tst_EventLoop::ticksComeAtTheIntervalUntilStopped()
{
    EventLoop loop;
    PipeSource source;
    loop.add(source);
    int ticks = 0;
    QElapsedTimer clock;
    clock.start();
    loop.startTicks(std::chrono::milliseconds(20), [&] {
        if (++ticks == 5) {
            loop.stopTicks();
            source.send('s');
        }
    });
    source.onDispatch = [&] {
        if (!source.queued.empty())
            loop.quit(0);
    };
    loop.run();
    QCOMPARE(ticks, 5);
    // Five intervals must have passed; an unarmed or spinning timer would give fewer or more.
    QVERIFY2(clock.elapsed() >= 5 * 20 - 2, qPrintable(QString::number(clock.elapsed())));
}

void tst_EventLoop::terminationSignalRunsTheHandlerNotTheEarlyExit()
{
    int requests = 0;
    {
        EventLoop loop;
        loop.onTerminationRequest([&] {
            ++requests;
            loop.quit(3);
        });
        loop.startTicks(std::chrono::milliseconds(20), [] { std::raise(SIGTERM); });
        QCOMPARE(loop.run(), 3);
    }
    QCOMPARE(requests, 1);
}

QTEST_GUILESS_MAIN(tst_EventLoop)
#include "tst_event_loop.moc"
