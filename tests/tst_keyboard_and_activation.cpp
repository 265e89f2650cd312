#include "activation_watch.h"
#include "keyboard_hold.h"
#include "round_trip_compositor.h"

#include <QTest>

class tst_KeyboardAndActivation : public QObject
{
    Q_OBJECT

private slots:
    void keyboardTakenBackOrLost_data();
    void keyboardTakenBackOrLost();
    void activationLostOnlyWhenNoneHasIt_data();
    void activationLostOnlyWhenNoneHasIt();
};

// Each row's steps: the keyboard "entered" one of the saver's surfaces or "left" them, the
// aftermath of a dispatch "checks" the hold, or the compositor "answers" what was asked.
void tst_KeyboardAndActivation::keyboardTakenBackOrLost_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("retakes");
    QTest::addColumn<bool>("lost");
    QTest::newRow("moved from one surface to another within a dispatch")
            << QStringList {"entered", "check", "left", "entered", "check", "answer", "check"} << 0
            << false;
    QTest::newRow("given back once asked for")
            << QStringList {"entered", "check", "left", "check", "entered", "answer", "check"} << 1
            << false;
    QTest::newRow("not given back")
            << QStringList {"entered", "check", "left", "check", "answer", "check"} << 1 << true;
    // Taken again at once after it came back: a tug of war, which the saver leaves at once.
    QTest::newRow("taken again at once")
            << QStringList {"entered", "check", "left", "check", "entered",
                            "answer",  "check", "left", "check"}
            << 1 << true;
}

void tst_KeyboardAndActivation::keyboardTakenBackOrLost()
{
    QFETCH(QStringList, steps);
    QFETCH(int, retakes);
    QFETCH(bool, lost);
    RoundTripCompositor compositor;
    QVERIFY(compositor.client());
    int retaken = 0;
    KeyboardHold hold(compositor.client(), [&] { ++retaken; });
    bool lostForGood = false;
    for (const QString &step : steps) {
        if (step == u"entered")
            hold.entered();
        else if (step == u"left")
            hold.left();
        else if (step == u"check")
            lostForGood = hold.lostForGood();
        else
            QVERIFY(compositor.answer());
    }
    QCOMPARE(retaken, retakes);
    QCOMPARE(lostForGood, lost);
}

// Each row's steps: after a dispatch "active" or "none" of the saver's windows is, or the
// compositor "answers" what was asked.
void tst_KeyboardAndActivation::activationLostOnlyWhenNoneHasIt_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("lost");
    QTest::newRow("kept") << QStringList {"active", "answer", "active"} << false;
    QTest::newRow("never had") << QStringList {"none", "answer", "none"} << false;
    QTest::newRow("gone to another program")
            << QStringList {"active", "none", "answer", "none"} << true;
    // From one of the saver's windows to another, none active for a moment.
    QTest::newRow("back before the answer")
            << QStringList {"active", "none", "active", "answer", "active"} << false;
}

void tst_KeyboardAndActivation::activationLostOnlyWhenNoneHasIt()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, lost);
    RoundTripCompositor compositor;
    QVERIFY(compositor.client());
    ActivationWatch watch(compositor.client());
    bool watchLost = false;
    for (const QString &step : steps) {
        if (step == u"answer")
            QVERIFY(compositor.answer());
        else
            watchLost = watch.lost(step == u"active");
    }
    QCOMPARE(watchLost, lost);
}

QTEST_GUILESS_MAIN(tst_KeyboardAndActivation)
#include "tst_keyboard_and_activation.moc"
