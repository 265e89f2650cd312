/*
 * Checks that keepsScreenOn() looks for "idle" as a whole entry in a colon-separated list,
 * wherever it stands.
 */
#include "plasma_inhibitions.h"

#include <QTest>

class tst_PlasmaInhibitions : public QObject
{
    Q_OBJECT

private slots:
    void keepsScreenOn_data();
    void keepsScreenOn();
};

void tst_PlasmaInhibitions::keepsScreenOn_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("keepsOn");
    QTest::newRow("a film") << "idle" << true;
    QTest::newRow("a download") << "sleep" << false;
    QTest::newRow("both, either order") << "sleep:idle" << true;
    QTest::newRow("idle first") << "idle:sleep" << true;
    // A plain substring search would wrongly accept this one.
    QTest::newRow("a longer word") << "idleness" << false;
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("empty kinds around it") << "::idle:" << true;
}

void tst_PlasmaInhibitions::keepsScreenOn()
{
    QFETCH(QString, what);
    QFETCH(bool, keepsOn);
    // The leading :: is needed, since the test slot of the same name hides the free function here.
    QCOMPARE(::keepsScreenOn({what.toStdString(), "firefox", "video", "block", 3}), keepsOn);
}

QTEST_APPLESS_MAIN(tst_PlasmaInhibitions)
#include "tst_plasma_inhibitions.moc"
