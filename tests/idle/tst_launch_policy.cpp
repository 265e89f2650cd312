#include "launch_policy.h"

#include <QTest>

class tst_LaunchPolicy : public QObject
{
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
};

void tst_LaunchPolicy::decide_data()
{
    // What happens, one letter each: i the user is idle, a the user is active, e the saver
    // ended after a while, f it failed within a moment of its start, h something starts
    // inhibiting, r it lets go, E the launcher hears that an inhibition may have ended, c the
    // idle time counted afresh has passed, s a program asks for the saver now (which it gets
    // unless one runs). After each the launcher takes its turn, asking the
    // inhibitors when the policy wants their answers. The trace repeats the letters with a +
    // after each that started a saver and a * where the idle time began to be counted afresh.
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("trace");

    QTest::newRow("idle starts it") << "i"
                                    << "i+";
    QTest::newRow("each idle spell") << "iaeiaei"
                                     << "i+aei+aei+";
    QTest::newRow("never two") << "ii"
                               << "i+i";
    QTest::newRow("ended while idle: again after the idle time") << "iec"
                                                                 << "i+e*c+";
    QTest::newRow("ended as the user came back") << "ieac"
                                                 << "i+e*ac";
    QTest::newRow("ended before the user came back, idle again") << "iaiec"
                                                                 << "i+aie*c+";
    QTest::newRow("failed at once: not again in that spell") << "ifEcai"
                                                             << "i+fEcai+";
    QTest::newRow("ended again after its second start") << "iecec"
                                                        << "i+e*c+e*c+";
    QTest::newRow("inhibited") << "hi"
                               << "hi";
    QTest::newRow("its end while idle: after the idle time") << "hirEc"
                                                             << "hirE*c+";
    QTest::newRow("its end once the user is back") << "hiarE"
                                                   << "hiarE";
    QTest::newRow("an end heard while still held") << "hiE"
                                                   << "hiE";
    QTest::newRow("an end heard while it runs") << "ihE"
                                                << "i+hE";
    QTest::newRow("held again when the idle time has passed") << "hirEhcrEc"
                                                              << "hirE*hcrE*c+";
    QTest::newRow("held, let go, next spell") << "hiariai"
                                              << "hiari+ai";
    QTest::newRow("asked for while active, the spell still brings one") << "sei"
                                                                        << "s+ei+";
    QTest::newRow("asked for in a spell: again only after the idle time") << "iesei"
                                                                          << "i+e*s+ei";
}

void tst_LaunchPolicy::decide()
{
    QFETCH(QString, events);
    QFETCH(QString, trace);
    LaunchPolicy policy;
    bool held = false;
    bool running = false;
    QString seen;
    for (const QChar event : events) {
        seen += event;
        const bool countedAfresh = policy.countsAfresh();
        switch (event.toLatin1()) {
        case 'i':
            policy.userIdle();
            break;
        case 'a':
            policy.userActive();
            break;
        case 'e':
        case 'f':
            QVERIFY2(running, "no saver ran");
            running = false;
            policy.saverEnded(event == u'e' ? std::chrono::seconds(5)
                                            : std::chrono::milliseconds(300));
            break;
        case 'h':
            held = true;
            break;
        case 'r':
            held = false;
            break;
        case 'E':
            policy.inhibitionMayHaveEnded();
            break;
        case 's':
            if (!running) {
                policy.saverStarted();
                running = true;
                seen += u'+';
            }
            break;
        case 'c':
            // The launcher's timer runs only while the policy counts afresh.
            if (countedAfresh)
                policy.freshCountElapsed();
            break;
        default:
            QFAIL("unknown event");
        }
        // The launcher's turn, where the answers come back at once.
        if (policy.wantsAnswers() && policy.answered(held)) {
            QVERIFY2(!running, "told to start a second saver");
            policy.saverStarted();
            running = true;
            seen += u'+';
        }
        if (policy.countsAfresh() && !countedAfresh)
            seen += u'*';
    }
    QCOMPARE(seen, trace);
}

QTEST_APPLESS_MAIN(tst_LaunchPolicy)
#include "tst_launch_policy.moc"
