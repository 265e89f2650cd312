/*
 * Tests asynchronous bus questions and the following of a name's owner against a real dbus-daemon.
 * Each case starts its own bus, connects a BusLoop to it and then turns the loop with runUntil,
 * since callbacks arrive only while it runs. Where another program is needed on the bus, a
 * DbusCaller plays it from a separate process. Callbacks write to locals of the case, which are
 * checked after the loop has stopped.
 */
#include "bus_name_owner.h"
#include "bus_question.h"
#include "dbus_connection.h"
#include "event_loop.h"
#include "session_bus.h"

#include <QElapsedTimer>
#include <QTest>

#include <list>

namespace {

// Differs from 0 and 1, the codes runUntil quits with, so this one cannot pass for "done".
constexpr int LoopFailed = 9;
const QByteArray StandInName = "org.velmora.StandIn";

// The loop and a connection to the test's own bus, as the launcher has them.
struct BusLoop
{
    // The bus has to be up already. A failed connection leaves `connection` null, which the cases
    // check before they go on.
    explicit BusLoop(const SessionBus &bus)
    {
        // Set before the connection is opened, which finds the bus through it. It holds for the
        // whole process, so each case overwrites the address of the one before.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
        connection = DbusConnection::openSession(loop);
    }
    // Runs the loop until `done` or the time is up; true when done.
    bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
    {
        // The condition is looked at after each dispatch, so it ends the loop as soon as a
        // callback has made it true. Code 1 means done, 0 that the time ran out.
        loop.afterDispatch([&] {
            if (done())
                loop.quit(1);
        });
        const EventLoop::TimerId timeout = loop.startTimer(limit, [&] { loop.quit(0); });
        const bool finished = loop.run() == 1;
        // Both have to go before returning: a leftover timer would end a later run early with 0,
        // and the hook refers to `done`, which belongs to this call.
        loop.cancelTimer(timeout);
        loop.afterDispatch(nullptr);
        return finished;
    }
    // Only builds the message, without sending it. The caller owns the reference and has to unref
    // it; null means it could not be built.
    sd_bus_message *call(const char *destination, const char *path, const char *interface,
                         const char *member)
    {
        sd_bus_message *message = nullptr;
        if (sd_bus_message_new_method_call(connection->bus(), &message, destination, path,
                                           interface, member)
            < 0)
            return nullptr;
        // Keeps the bus from trying to launch a service for a name that nobody owns.
        sd_bus_message_set_auto_start(message, 0);
        return message;
    }

    // Declared before the connection, so it exists when openSession is given it and is destroyed
    // after the connection.
    EventLoop loop {LoopFailed};
    std::unique_ptr<DbusConnection> connection;
};

// How many messages the bus brings in at all, whatever matches them.
int countIncoming(sd_bus_message *, void *data, sd_bus_error *)
{
    ++*static_cast<int *>(data);
    // Returning 0 passes the message on to the other handlers, so counting changes nothing.
    return 0;
}

} // namespace

class tst_BusQuestion : public QObject
{
    Q_OBJECT

private slots:
    void anAnswerComesFromTheLoop();
    void anUnansweredQuestionEndsAtTheBoundWhileTheLoopGoesOn();
    void aCancelledOrRepeatedQuestionIsNotAnswered();
    void theOwnerOfANameIsFollowed();
    void otherProgramsComingAndGoingBringNothing();
};

// Asks the daemon itself for its id, so no other program is needed.
void tst_BusQuestion::anAnswerComesFromTheLoop()
{
    SessionBus bus;
    QVERIFY2(!bus.address().isEmpty(), "no dbus-daemon");
    BusLoop loop(bus);
    QVERIFY(loop.connection);
    BusQuestion question("the bus", "unused");
    sd_bus_message *call = loop.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetId");
    QVERIFY(call);
    bool answered = false;
    std::string id;
    QVERIFY(question.ask(loop.connection->bus(), call, [&](sd_bus_message *reply) {
        answered = true;
        const char *text = nullptr;
        // The string belongs to the reply, so it is copied into `id` while the reply is at hand. A
        // null reply leaves `id` empty, which the length check then catches.
        if (reply && sd_bus_message_read(reply, "s", &text) >= 0)
            id = text;
    }));
    sd_bus_message_unref(call);
    // Asked, not answered yet: nothing waited for the bus.
    QVERIFY(!answered && question.isPending());
    QVERIFY(loop.runUntil([&] { return answered; }, std::chrono::milliseconds(5000)));
    // A bus id is 128 bits written as 32 hexadecimal digits.
    QCOMPARE(id.size(), std::size_t(32));
    QVERIFY(!question.isPending());
}

void tst_BusQuestion::anUnansweredQuestionEndsAtTheBoundWhileTheLoopGoesOn()
{
    SessionBus bus;
    QVERIFY2(!bus.address().isEmpty(), "no dbus-daemon");
    // It owns the name and never reads what comes to it.
    DbusCaller standIn(bus);
    QVERIFY(standIn.isReady());
    QVERIFY(standIn.ask("own " + StandInName).startsWith("owned "));
    BusLoop loop(bus);
    QVERIFY(loop.connection);
    BusQuestion question("the stand-in", "taken as nothing");
    sd_bus_message *call = loop.call(StandInName.constData(), "/", "org.velmora.StandIn", "Ask");
    QVERIFY(call);
    bool answered = false;
    // A value that is neither null nor a real message, never followed: only a callback that was
    // given null can make the check for null below pass.
    sd_bus_message *reply = reinterpret_cast<sd_bus_message *>(1);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(question.ask(loop.connection->bus(), call, [&](sd_bus_message *given) {
        answered = true;
        reply = given;
    }));
    sd_bus_message_unref(call);
    // The loop serves its timers meanwhile.
    qint64 timerAt = -1;
    loop.loop.startTimer(std::chrono::milliseconds(300), [&] { timerAt = clock.elapsed(); });
    // This limit has to lie well above the question's own bound, or the run would end before the
    // question does.
    QVERIFY(loop.runUntil([&] { return answered; }, std::chrono::milliseconds(10000)));
    const qint64 bound = std::chrono::milliseconds(BusQuestion::Bound).count();
    // Not before the bound, and at most 1.5 seconds after it, which leaves room for a slow
    // machine.
    QVERIFY2(clock.elapsed() >= bound && clock.elapsed() < bound + 1500,
             qPrintable(QString::number(clock.elapsed())));
    QVERIFY(reply == nullptr);
    // A timer of 300 ms that fired before the bound shows that the loop was not blocked while the
    // question was open.
    QVERIFY2(timerAt >= 300 && timerAt < bound, qPrintable(QString::number(timerAt)));
}

// Each callback adds a letter of its own, so the string tells which questions were answered, and
// how often: c for cancelled, d for destroyed, o for the old question and n for the new one.
void tst_BusQuestion::aCancelledOrRepeatedQuestionIsNotAnswered()
{
    SessionBus bus;
    QVERIFY2(!bus.address().isEmpty(), "no dbus-daemon");
    BusLoop loop(bus);
    QVERIFY(loop.connection);
    sd_bus_message *call = loop.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetId");
    QVERIFY(call);
    std::string answers;
    auto cancelled = std::make_unique<BusQuestion>("the bus", "unused");
    QVERIFY(cancelled->ask(loop.connection->bus(), call,
                           [&](sd_bus_message *) { answers += 'c'; }));
    cancelled->cancel();
    auto destroyed = std::make_unique<BusQuestion>("the bus", "unused");
    QVERIFY(destroyed->ask(loop.connection->bus(), call,
                           [&](sd_bus_message *) { answers += 'd'; }));
    // Destroyed while its question is open. Its callback refers to `answers`, and must not run
    // after this.
    destroyed.reset();
    BusQuestion repeated("the bus", "unused");
    QVERIFY(repeated.ask(loop.connection->bus(), call, [&](sd_bus_message *) { answers += 'o'; }));
    sd_bus_message_unref(call);
    call = loop.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetId");
    // Asked again through the same object while the first question is still open, so this one
    // takes its place.
    QVERIFY(repeated.ask(loop.connection->bus(), call, [&](sd_bus_message *) { answers += 'n'; }));
    sd_bus_message_unref(call);
    QVERIFY(loop.runUntil([&] { return !answers.empty(); }, std::chrono::milliseconds(5000)));
    // And nothing more comes later.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(300));
    // A late answer to another question would make this "nc" or "on", say, and a repeated one
    // "nn".
    QCOMPARE(answers, std::string("n"));
}

// Follows one name through having no owner, gaining one and losing it, and counts a change for
// each.
void tst_BusQuestion::theOwnerOfANameIsFollowed()
{
    SessionBus bus;
    QVERIFY2(!bus.address().isEmpty(), "no dbus-daemon");
    BusLoop loop(bus);
    QVERIFY(loop.connection);
    int changes = 0;
    const std::unique_ptr<BusNameOwner> follower = BusNameOwner::follow(
            loop.connection->bus(), StandInName.toStdString(), [&] { ++changes; });
    QVERIFY(follower);
    QVERIFY(loop.runUntil([&] { return follower->isKnown(); }, std::chrono::milliseconds(5000)));
    // Known with an empty owner means that nobody has the name, which is different from not known
    // yet. Learning this counts as the first change.
    QCOMPARE(follower->owner(), std::string());
    QCOMPARE(changes, 1);

    DbusCaller standIn(bus);
    QVERIFY(standIn.isReady());
    const QByteArray owned = standIn.ask("own " + StandInName);
    QVERIFY(owned.startsWith("owned :"));
    // "owned " is 6 characters long, so "owned :1.5" gives ":1.5", the unique name that the
    // follower should report.
    const std::string unique = owned.mid(6).toStdString();
    QVERIFY(loop.runUntil([&] { return follower->owner() == unique; },
                          std::chrono::milliseconds(5000)));
    QCOMPARE(changes, 2);
    // The program releases nothing itself; its end alone has to bring the owner back to empty.
    standIn.leave();
    QVERIFY(loop.runUntil([&] { return follower->owner().empty(); },
                          std::chrono::milliseconds(5000)));
    QCOMPARE(changes, 3);

    // Known from the start too, where the name is owned already.
    DbusCaller again(bus);
    QVERIFY(again.isReady());
    const QByteArray ownedAgain = again.ask("own " + StandInName);
    QVERIFY(ownedAgain.startsWith("owned :"));
    // A second follower on the same connection, started while the name has an owner and without a
    // callback. It has to learn that owner by asking, as no change will announce it.
    const std::unique_ptr<BusNameOwner> later
            = BusNameOwner::follow(loop.connection->bus(), StandInName.toStdString(), {});
    QVERIFY(later);
    QVERIFY(loop.runUntil([&] { return later->isKnown(); }, std::chrono::milliseconds(5000)));
    QCOMPARE(later->owner(), ownedAgain.mid(6).toStdString());
}

void tst_BusQuestion::otherProgramsComingAndGoingBringNothing()
{
    SessionBus bus;
    QVERIFY2(!bus.address().isEmpty(), "no dbus-daemon");
    BusLoop loop(bus);
    QVERIFY(loop.connection);
    const std::unique_ptr<BusNameOwner> follower
            = BusNameOwner::follow(loop.connection->bus(), StandInName.toStdString(), {});
    QVERIFY(follower);
    // The follower's own first answer has to be in before the filter is added, or it would be
    // counted as incoming.
    QVERIFY(loop.runUntil([&] { return follower->isKnown(); }, std::chrono::milliseconds(5000)));
    int incoming = 0;
    QVERIFY(sd_bus_add_filter(loop.connection->bus(), nullptr, countIncoming, &incoming) >= 0);
    {
        // A list builds each caller in place and never moves it, which a DbusCaller could not
        // bear, as its QProcess can be neither copied nor moved.
        std::list<DbusCaller> others;
        for (int i = 0; i < 10; ++i)
            QVERIFY(others.emplace_back(bus).isReady());
        // Owning a different name is a change of owner too, so this shows that the follower's
        // match is limited to its own name. The block's end then makes all ten leave before the
        // wait.
        QVERIFY(others.front().ask("own org.velmora.SomethingElse").startsWith("owned "));
    }
    // Long enough for the bus to have told of all twenty-one changes, were they matched.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(500));
    QCOMPARE(incoming, 0);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_BusQuestion)
#include "tst_bus_question.moc"
