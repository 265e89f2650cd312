#include "saver_cases.h"
#include "weston_session.h"

#include <QTest>

// weston has no layer shell: the saver shows as a full-screen window on each output.
class tst_WestonSaver : public QObject
{
    Q_OBJECT

private slots:
    void coversBothOutputsWithTheDrops();
    void keysReachNoWindow();
    void windowOpenedLaterEndsIt();
};

void tst_WestonSaver::coversBothOutputsWithTheDrops()
{
    WestonSession weston;
    WestonUser user(weston);
    // weston's blue background and the window show before the saver.
    VERIFY_CASE(::coversEveryOutputWithTheDrops(weston, user, CoverCase(QPoint(1100, 240))));
}

// Neither the keys nor the click that ends it reach the window, which has the keyboard again.
void tst_WestonSaver::keysReachNoWindow()
{
    WestonSession weston;
    WestonUser user(weston);
    VERIFY_CASE(::keysReachNoWindow(weston, user, {QPoint(1100, 240), {QStringLiteral("a")}}));
}

// weston shows a window that opens later above the saver and gives it the keyboard: the saver
// ends, as a click would end it, so that no output is left half covered.
void tst_WestonSaver::windowOpenedLaterEndsIt()
{
    WestonSession weston;
    WestonUser user(weston);
    VERIFY_CASE(::windowOpenedLater(weston, user,
                                    {QPoint(400, 300), LaterWindowCase::Answer::EndsTheSaver}));
}

QTEST_GUILESS_MAIN(tst_WestonSaver)
#include "tst_weston_saver.moc"
