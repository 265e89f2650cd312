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
    // ended, h something starts inhibiting, r it lets go, E the launcher hears that an
    // inhibition may have ended, s a program asks for the saver now (which it gets unless one
    // runs). The trace repeats them with a + after each that started a saver.
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("trace");

    QTest::newRow("idle starts it") << "i"
                                    << "i+";
    QTest::newRow("each idle spell") << "iaeiaei"
                                     << "i+aei+aei+";
    QTest::newRow("ended before the user came back") << "iaie"
                                                     << "i+aie";
    QTest::newRow("never two") << "ii"
                               << "i+i";
    QTest::newRow("ended while idle, next spell") << "ieai"
                                                  << "i+eai+";
    QTest::newRow("ended while still idle, not again") << "ieEi"
                                                       << "i+eEi";
    QTest::newRow("inhibited") << "hi"
                               << "hi";
    QTest::newRow("its end while idle lets it come") << "hirE"
                                                     << "hirE+";
    QTest::newRow("its end once the user is back") << "hiarE"
                                                   << "hiarE";
    QTest::newRow("an end heard while still held") << "hiE"
                                                   << "hiE";
    QTest::newRow("an end heard while it runs") << "ihE"
                                                << "i+hE";
    QTest::newRow("held, let go, next spell") << "hiariai"
                                              << "hiari+ai";
    QTest::newRow("asked for while active, the spell still brings one") << "sei"
                                                                        << "s+ei+";
    QTest::newRow("asked for in a spell, not again by itself") << "iesei"
                                                               << "i+es+ei";
}

void tst_LaunchPolicy::decide()
{
    QFETCH(QString, events);
    QFETCH(QString, trace);
    LaunchPolicy policy;
    bool held = false;
    const auto inhibited = [&] { return held; };
    QString seen;
    for (const QChar event : events) {
        seen += event;
        bool start = false;
        switch (event.toLatin1()) {
        case 'i':
            start = policy.userIdle(inhibited);
            break;
        case 'a':
            policy.userActive();
            break;
        case 'e':
            policy.saverEnded();
            break;
        case 'h':
            held = true;
            break;
        case 'r':
            held = false;
            break;
        case 'E':
            start = policy.inhibitionEnded(inhibited);
            break;
        case 's':
            start = !policy.saverRunning();
            break;
        default:
            QFAIL("unknown event");
        }
        if (start) {
            QVERIFY2(!policy.saverRunning(), "told to start a second saver");
            policy.saverStarted();
            seen += u'+';
        }
    }
    QCOMPARE(seen, trace);
}

QTEST_APPLESS_MAIN(tst_LaunchPolicy)
#include "tst_launch_policy.moc"
