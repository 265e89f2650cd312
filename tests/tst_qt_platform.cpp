#include "qt_platform.h"
#include "termination_signals.h"

#include <QTest>

#include <csignal>

class tst_QtPlatform : public QObject
{
    Q_OBJECT

private slots:
    void terminationRequestReachesTheLatestHandler();
};

void tst_QtPlatform::terminationRequestReachesTheLatestHandler()
{
    catchTerminationSignals(0);
    QtPlatform platform;
    int first = 0, second = 0;
    platform.onTerminationRequest([&first] { ++first; });
    // Asking again replaces the handler, and the signals still reach the event loop.
    platform.onTerminationRequest([&second] { ++second; });
    QVERIFY(std::raise(SIGTERM) == 0);
    QTRY_COMPARE(second, 1);
    QCOMPARE(first, 0);
}

QTEST_MAIN(tst_QtPlatform)
#include "tst_qt_platform.moc"
