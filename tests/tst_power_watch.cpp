#include "event_loop.h"
#include "power_watch.h"
#include "termination_signals.h"

#include <QList>
#include <QTest>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds Interval(5);

} // namespace

class tst_PowerWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { catchTerminationSignals(0); }
    void eachChangeIsReportedOnce_data();
    void eachChangeIsReportedOnce();
};

void tst_PowerWatch::eachChangeIsReportedOnce_data()
{
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QList<bool>>("reports");
    QTest::newRow("on throughout") << QList<bool> {true, true, true} << QList<bool> {};
    QTest::newRow("off from the first answer")
            << QList<bool> {false, false, true} << QList<bool> {false, true};
    QTest::newRow("off a while, then on")
            << QList<bool> {true, false, false, false, true, true} << QList<bool> {false, true};
    QTest::newRow("off twice") << QList<bool> {false, true, false}
                               << QList<bool> {false, true, false};
}

void tst_PowerWatch::eachChangeIsReportedOnce()
{
    QFETCH(QList<bool>, answers);
    QFETCH(QList<bool>, reports);
    EventLoop loop(1);
    QList<bool> reported;
    qsizetype asked = 0;
    PowerWatch watch(
            Interval,
            [&] {
                const bool on = answers[asked++];
                if (asked == answers.size())
                    loop.quit(0);
                return on;
            },
            [&](bool on) { reported.append(on); });
    QVERIFY(watch.descriptor() >= 0);
    loop.add(watch);
    QCOMPARE(loop.run(), 0);
    QCOMPARE(reported, reports);
}

QTEST_GUILESS_MAIN(tst_PowerWatch)
#include "tst_power_watch.moc"
