/*
 * Tests the event loop on real descriptors and the real clock, with no window system. A
 * pipe-backed source plays the connection: it records what it reads and calls back into the test,
 * so the test can watch each turn and end it. In nearly every test the callbacks call quit() with
 * a number of their own, and the value that run() returns then tells which path ended the loop. A
 * guard that lowers the limit on open files makes the timer's creation or the wait itself fail.
 * Callbacks capture the test's locals by reference, so those must outlive the run.
 */
#include "event_loop.h"
#include "termination_signals.h"

#include <QElapsedTimer>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// What the loop returns when its wait failed and nothing else ended it.
constexpr int LoopFailureStatus = 9;

// A pipe standing in for a window system's connection.
class PipeSource : public EventSource
{
public:
    PipeSource()
    {
        // Non-blocking, so that the read loop in dispatch() ends once the pipe is empty instead of
        // hanging the test.
        if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            m_pipe[0] = m_pipe[1] = -1;
    }
    ~PipeSource() override
    {
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    // A failed QCOMPARE here marks the test as failed but returns only from send(), so the calling
    // test goes on.
    void send(char byte) { QCOMPARE(::write(m_pipe[1], &byte, 1), 1); }

    int descriptor() const override { return m_pipe[0]; }
    bool prepareToWait() override
    {
        ++prepared;
        if (onPrepare)
            onPrepare();
        // True tells the loop not to block: bytes already read into the queue no longer make the
        // descriptor readable.
        return !queued.empty();
    }
    void dispatch(bool readable) override
    {
        char byte;
        // Takes everything the pipe holds in one call; the read that finds it empty returns -1 and
        // ends the loop. When the descriptor is not readable nothing is read, but onDispatch still
        // runs, which the tests of queued events and wake times depend on.
        while (readable && ::read(m_pipe[0], &byte, 1) == 1)
            queued.push_back(byte);
        if (onDispatch)
            onDispatch();
    }

    std::optional<std::chrono::steady_clock::time_point> wakeAt() const override { return wake; }

    int prepared = 0;
    std::string queued;
    std::function<void()> onDispatch;
    std::function<void()> onPrepare;
    // Empty unless a test sets it, so a source by default asks for no wake-up.
    std::optional<std::chrono::steady_clock::time_point> wake;

private:
    int m_pipe[2];
};

// Lowers the process's own limit on open files for as long as it lives.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t count)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        // Only the soft limit drops. The hard limit stays, since an unprivileged process could not
        // raise it again when the destructor restores the saved values. Descriptors already open
        // stay usable; only new ones are refused.
        const rlimit lowered = {count, m_saved.rlim_max};
        m_set = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool isSet() const { return m_set; }

    // The limit that leaves no descriptor free: the lowest free number.
    static rlim_t exhausted()
    {
        // dup() takes the lowest free number. If 0 to 6 are open it gives 7, and a limit of 7
        // allows just the numbers 0 to 6, all of them taken.
        const int free = ::dup(STDIN_FILENO);
        ::close(free);
        return rlim_t(free);
    }

private:
    rlimit m_saved = {};
    bool m_set = false;
};

} // namespace

class tst_EventLoop : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so it is done before SIGTERM is raised below,
    // whose default action would end the process.
    void initTestCase() { catchTerminationSignals(0); }
    void sourceInputIsDispatchedAfterPreparing();
    void queuedEventsDoNotWaitForTheDescriptor();
    void ticksComeAtTheIntervalUntilStopped();
    void terminationSignalRunsTheHandlerNotTheEarlyExit();
    void noDescriptorForTheTimerIsAFailure();
    void refusedWaitEndsAsATerminationRequest_data();
    void refusedWaitEndsAsATerminationRequest();
    void timersRunOnceInTheOrderOfTheirTimes();
    void aCancelledTimerNeverRuns();
    void aTimerStartedByATimerWaitsForTheNextTurn();
    void theStepRunsOnceAfterEverySourceOfTheTurn();
    void aSourceIsDispatchedByTheTimeItAsks();
    void aTimerStartedWhilePreparingWakesTheWait();
    void aQuitBeforeRunEndsItAtOnce();
};

void tst_EventLoop::sourceInputIsDispatchedAfterPreparing()
{
    EventLoop loop(LoopFailureStatus);
    PipeSource source;
    loop.add(source);
    source.onDispatch = [&] {
        // Both bytes are in the pipe before run() starts; comparing the whole queue checks their
        // order as well as their arrival.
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
    EventLoop loop(LoopFailureStatus);
    PipeSource source;
    source.queued.push_back('x');
    int dispatches = 0;
    source.onDispatch = [&] {
        // The queue is never emptied, so prepareToWait() keeps returning true and each further
        // turn must come without blocking.
        if (++dispatches == 3)
            loop.quit(0);
    };
    loop.add(source);
    QCOMPARE(loop.run(), 0);
    QCOMPARE(dispatches, 3);
}

void tst_EventLoop::ticksComeAtTheIntervalUntilStopped()
{
    EventLoop loop(LoopFailureStatus);
    PipeSource source;
    loop.add(source);
    int ticks = 0;
    QElapsedTimer clock;
    clock.start();
    loop.startTicks(std::chrono::milliseconds(20), [&] {
        // The last tick ends the run by way of the pipe rather than by quit(), so the loop has to
        // go on working as a source's loop after its ticks have stopped.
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
        EventLoop loop(LoopFailureStatus);
        loop.onTerminationRequest([&] {
            ++requests;
            loop.quit(3);
        });
        // Raised from within a tick, so the loop is certainly running when the signal comes. A
        // status of 3 can only be the handler's, as a failed wait would give 9.
        loop.startTicks(std::chrono::milliseconds(20), [] { std::raise(SIGTERM); });
        QCOMPARE(loop.run(), 3);
    }
    QCOMPARE(requests, 1);
}

void tst_EventLoop::noDescriptorForTheTimerIsAFailure()
{
    {
        // Shows that failure() is empty while descriptors are to be had. The block destroys this
        // loop before exhausted() looks for the lowest free number.
        EventLoop loop(LoopFailureStatus);
        QCOMPARE(loop.failure(), std::string());
    }
    const DescriptorLimit limit(DescriptorLimit::exhausted());
    QVERIFY(limit.isSet());
    EventLoop loop(LoopFailureStatus);
    QVERIFY2(loop.failure().find("timer") != std::string::npos, loop.failure().c_str());
}

void tst_EventLoop::refusedWaitEndsAsATerminationRequest_data()
{
    QTest::addColumn<bool>("handler");
    QTest::newRow("the handler ends it") << true;
    QTest::newRow("no handler") << false;
}

void tst_EventLoop::refusedWaitEndsAsATerminationRequest()
{
    QFETCH(bool, handler);
    // Made before the limit drops, so that its own descriptors open normally and only the wait is
    // refused.
    EventLoop loop(LoopFailureStatus);
    QCOMPARE(loop.failure(), std::string());
    int requests = 0;
    if (handler) {
        loop.onTerminationRequest([&] {
            ++requests;
            loop.quit(5);
        });
    }
    // The timer and the signals are two descriptors: one is fewer than poll may watch.
    const DescriptorLimit limit(1);
    QVERIFY(limit.isSet());
    // With a handler, its quit(5) decides the status; without one, the loop falls back to the 9 it
    // was constructed with.
    QCOMPARE(loop.run(), handler ? 5 : LoopFailureStatus);
    QCOMPARE(requests, handler ? 1 : 0);
    QVERIFY2(loop.failure().find("limit of open files (1)") != std::string::npos,
             loop.failure().c_str());
}

void tst_EventLoop::timersRunOnceInTheOrderOfTheirTimes()
{
    EventLoop loop(LoopFailureStatus);
    std::string order;
    QElapsedTimer clock;
    clock.start();
    // Started first but due last, so "abc" proves that the due times set the order, not the order
    // of starting.
    loop.startTimer(std::chrono::milliseconds(60), [&] {
        order += 'c';
        loop.quit(0);
    });
    loop.startTimer(std::chrono::milliseconds(20), [&] { order += 'a'; });
    loop.startTimer(std::chrono::milliseconds(40), [&] { order += 'b'; });
    QCOMPARE(loop.run(), 0);
    QCOMPARE(order, std::string("abc"));
    QVERIFY2(clock.elapsed() >= 60, qPrintable(QString::number(clock.elapsed())));
    // Nothing was left to run again.
    loop.startTimer(std::chrono::milliseconds(30), [&] { loop.quit(1); });
    // Had the 60 ms timer stayed behind, it would have added a second 'c' and ended this run with
    // 0.
    QCOMPARE(loop.run(), 1);
    QCOMPARE(order, std::string("abc"));
}

void tst_EventLoop::aCancelledTimerNeverRuns()
{
    EventLoop loop(LoopFailureStatus);
    bool ran = false;
    const EventLoop::TimerId cancelled
            = loop.startTimer(std::chrono::milliseconds(10), [&] { ran = true; });
    // Cancelled from a timer due before it, in the same turn, and once more after.
    const EventLoop::TimerId canceller = loop.startTimer(std::chrono::milliseconds(0), [&] {
        loop.cancelTimer(cancelled);
        loop.cancelTimer(cancelled);
    });
    QVERIFY(canceller != cancelled && canceller != 0 && cancelled != 0);
    // Late enough that the 10 ms timer would have run by then, had it not been cancelled.
    loop.startTimer(std::chrono::milliseconds(50), [&] { loop.quit(0); });
    // No timer has the id 0, so this must leave the others alone; without the 50 ms timer the run
    // would not end.
    loop.cancelTimer(0);
    QCOMPARE(loop.run(), 0);
    QVERIFY(!ran);
}

void tst_EventLoop::aTimerStartedByATimerWaitsForTheNextTurn()
{
    EventLoop loop(LoopFailureStatus);
    int steps = 0;
    // Counts turns: if the first timer sees n steps, the second must see n + 1. Run in the same
    // turn, both would see n.
    loop.afterDispatch([&] { ++steps; });
    int stepsBeforeTheFirst = -1;
    int stepsBeforeTheSecond = -1;
    loop.startTimer(std::chrono::milliseconds(0), [&] {
        stepsBeforeTheFirst = steps;
        loop.startTimer(std::chrono::milliseconds(0), [&] {
            stepsBeforeTheSecond = steps;
            loop.quit(0);
        });
    });
    QCOMPARE(loop.run(), 0);
    // The step of the first one's turn came between them.
    QCOMPARE(stepsBeforeTheSecond - stepsBeforeTheFirst, 1);
}

void tst_EventLoop::theStepRunsOnceAfterEverySourceOfTheTurn()
{
    EventLoop loop(LoopFailureStatus);
    PipeSource first;
    PipeSource second;
    loop.add(first);
    loop.add(second);
    std::string seen;
    first.onDispatch = [&] {
        seen += first.queued;
        // Cleared so that a later dispatch does not add the same byte to seen again.
        first.queued.clear();
    };
    second.onDispatch = [&] {
        seen += second.queued;
        second.queued.clear();
    };
    std::vector<std::string> steps;
    loop.afterDispatch([&] {
        // A step after each source, instead of each turn, would record "a" between the two
        // expected entries.
        steps.push_back(seen);
        if (seen == "ab")
            loop.quit(0);
    });
    first.send('a');
    second.send('b');
    QCOMPARE(loop.run(), 0);
    // Once as it started, then after the turn that heard both.
    QCOMPARE(steps, (std::vector<std::string> {"", "ab"}));
}

void tst_EventLoop::aQuitBeforeRunEndsItAtOnce()
{
    EventLoop loop(LoopFailureStatus);
    bool stepped = false;
    loop.afterDispatch([&] { stepped = true; });
    loop.quit(4);
    QCOMPARE(loop.run(), 4);
    // Checked before the second run, which may set the flag: a quit made beforehand skips even the
    // step that a run takes as it starts.
    QVERIFY(!stepped);
    // Once only: the next run waits for its own quit.
    loop.startTimer(std::chrono::milliseconds(10), [&] { loop.quit(6); });
    QCOMPARE(loop.run(), 6);
}

void tst_EventLoop::aSourceIsDispatchedByTheTimeItAsks()
{
    EventLoop loop(LoopFailureStatus);
    PipeSource source;
    loop.add(source);
    QElapsedTimer clock;
    clock.start();
    // Taken after the clock has started, so a dispatch at or past this time implies at least 40 ms
    // on the clock.
    source.wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
    int quietDispatches = 0;
    source.onDispatch = [&] {
        ++quietDispatches;
        if (std::chrono::steady_clock::now() >= *source.wake)
            loop.quit(0);
    };
    // Without the wake, nothing would ever end this wait.
    QCOMPARE(loop.run(), 0);
    QVERIFY2(clock.elapsed() >= 40, qPrintable(QString::number(clock.elapsed())));
    // Woken once, not spinning until then.
    QVERIFY2(quietDispatches <= 3, qPrintable(QString::number(quietDispatches)));
}

void tst_EventLoop::aTimerStartedWhilePreparingWakesTheWait()
{
    EventLoop loop(LoopFailureStatus);
    PipeSource source;
    loop.add(source);
    // As a source that takes an answer while preparing and acts on it from the loop.
    source.onPrepare = [&] {
        source.onPrepare = nullptr;
        loop.startTimer(std::chrono::milliseconds(0), [&] { loop.quit(0); });
    };
    // Only so that a loop deaf to that timer ends at all.
    source.wake = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    source.onDispatch = [&] {
        // Dispatches may come before the five seconds are up, hence the check of the time. A
        // status of 1 means that only this fallback ended the wait; 0 means that the timer did.
        if (std::chrono::steady_clock::now() >= *source.wake)
            loop.quit(1);
    };
    QCOMPARE(loop.run(), 0);
}

QTEST_GUILESS_MAIN(tst_EventLoop)
#include "tst_event_loop.moc"
