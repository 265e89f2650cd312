#include "event_loop.h"
#include "exit_status.h"
#include "fake_platform.h"
#include "round_trip_compositor.h"
#include "saver_window.h"
#include "termination_signals.h"
#include "wayland_connection.h"

#include <QTest>

#include <chrono>
#include <memory>

namespace {

constexpr int Ends = 50;

class Savers;

// Form1's window as the Wayland front end has it: it ticks on the event loop, and its pending
// events are those that have arrived on the connection. At the start of each tick the user's
// click comes in, as the compositor's answer to a round trip, which the tick's own dispatch of
// pending events then handles: the saver ends in the middle of the tick.
class LoopView : public SaverView
{
public:
    LoopView(Savers &savers, EventLoop &loop, WaylandConnection &connection, Form1 &form1)
        : m_savers(savers)
        , m_loop(loop)
        , m_connection(connection)
        , m_form1(form1)
    { }

    void show() override { }
    void hide() override { }
    Size sizeInPixels() const override { return {640, 480}; }
    void grabKeyboard() override { }
    void startTimer(int milliseconds) override;
    void stopTimer() override
    {
        m_loop.stopTicks();
        m_ticking = false;
    }
    bool timerActive() const override { return m_ticking; }
    SpriteLayer &sprites() override { return m_sprites; }
    void processPendingEvents() override { m_connection.dispatchArrived(); }
    bool embedInto(HostWindow &) override { return false; }

private:
    Savers &m_savers;
    EventLoop &m_loop;
    WaylandConnection &m_connection;
    Form1 &m_form1;
    RecordingSpriteLayer m_sprites;
    bool m_ticking = false;
};

// One saver after another, each ended by a click handled within its first tick, where the end
// frees it whole as the next one starts: Form1, its window and the connection. Whatever the
// tick, the dispatch or the loop touched after that would be memory the end has freed.
class Savers : public FakePlatform, public Form1::Owner
{
public:
    explicit Savers(EventLoop &loop)
        : m_loop(loop)
    { }
    ~Savers() { endSaver(); }

    void startSaver()
    {
        m_clicked = false;
        m_connection = std::make_unique<WaylandConnection>(
                m_compositor.client(),
                [this] {
                    if (m_clicked)
                        m_form1->unload();
                },
                [] {});
        m_loop.add(*m_connection);
        m_form1 = std::make_unique<Form1>(10, *this, *this);
        m_form1->show();
        m_form1->activate();
    }

    // The compositor's answer comes at once, and waits on the socket for the next dispatch.
    bool click()
    {
        static const wl_callback_listener listener
                = {[](void *data, wl_callback *callback, std::uint32_t) {
                      wl_callback_destroy(callback);
                      static_cast<Savers *>(data)->m_clicked = true;
                  }};
        wl_callback_add_listener(wl_display_sync(m_compositor.client()), &listener, this);
        return m_compositor.serve();
    }

    std::unique_ptr<SaverView> createSaverView(Form1 &form1) override
    {
        return std::make_unique<LoopView>(*this, m_loop, *m_connection, form1);
    }
    bool setupMode() const override { return false; }
    void ExitSequence() override
    {
        m_form1->stopTimer();
        endSaver();
        if (++ends < Ends)
            startSaver();
        else
            m_loop.quit(0);
    }

    bool ready() const { return m_compositor.client(); }
    int ends = 0;

private:
    void endSaver()
    {
        m_form1.reset();
        if (m_connection)
            m_loop.remove(*m_connection);
        m_connection.reset();
    }

    EventLoop &m_loop;
    RoundTripCompositor m_compositor;
    std::unique_ptr<WaylandConnection> m_connection;
    std::unique_ptr<Form1> m_form1;
    bool m_clicked = false;
};

void LoopView::startTimer(int milliseconds)
{
    m_loop.startTicks(std::chrono::milliseconds(milliseconds), [this] {
        if (m_savers.click())
            m_form1.timerTick();
    });
    m_ticking = true;
}

} // namespace

class tst_EndInATick : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { catchTerminationSignals(0); }
    void nothingTouchesWhatTheEndFreed();
};

void tst_EndInATick::nothingTouchesWhatTheEndFreed()
{
    EventLoop loop(ExitNoDisplay);
    Savers savers(loop);
    QVERIFY(savers.ready());
    savers.startSaver();
    QCOMPARE(loop.run(), 0);
    QCOMPARE(savers.ends, Ends);
}

QTEST_GUILESS_MAIN(tst_EndInATick)
#include "tst_end_in_a_tick.moc"
