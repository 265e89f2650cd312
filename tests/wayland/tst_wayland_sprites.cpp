#include "deadlines.h"
#include "headless_phoc.h"
#include "headless_sway.h"
#include "hiding_proxy.h"
#include "saver_cases.h"
#include "velmora_run.h"
#include "wayland_steps.h"
#include "wayland_user.h"

#include <QTest>

namespace {

const QPoint Pointer(400, 300);
const QString Variable = QStringLiteral("VELMORA_WAYLAND_SPRITES");

} // namespace

// How the drops reach the screen: as subsurfaces where the compositor bears them, painted into
// the outputs' own buffers on phoc, which crashes on subsurfaces of a layer surface, and as the
// variable asks.
class tst_WaylandSprites : public QObject
{
    Q_OBJECT

private slots:
    void takesTheWayAsked_data();
    void takesTheWayAsked();
    void phocBearsTheSaver_data();
    void phocBearsTheSaver();
};

void tst_WaylandSprites::takesTheWayAsked_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("subsurfaces");
    QTest::addColumn<bool>("complaint");
    QTest::newRow("unset: sway's subsurfaces") << QString() << true << false;
    QTest::newRow("subsurfaces") << QStringLiteral("subsurfaces") << true << false;
    QTest::newRow("painted") << QStringLiteral("painted") << false << false;
    QTest::newRow("invalid: sway's subsurfaces") << QStringLiteral("sideways") << true << true;
}

void tst_WaylandSprites::takesTheWayAsked()
{
    QFETCH(QString, value);
    QFETCH(bool, subsurfaces);
    QFETCH(bool, complaint);
    HeadlessSway sway;
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    QVERIFY2(user.moveTo(Pointer), qPrintable(user.lastError()));
    // Hiding nothing: it only tells of the subsurfaces asked for.
    HidingProxy proxy(sway, {});
    QVERIFY2(proxy.isReady(), qPrintable(proxy.errorString()));
    VelmoraRun run(sway);
    run.setEnvironmentVariable(QStringLiteral("WAYLAND_DISPLAY"), proxy.socketName());
    if (!value.isEmpty())
        run.setEnvironmentVariable(Variable, value);
    // Its error output is read once it has ended, whole.
    QVERIFY(startSaver(sway, run));
    // The drops are up, so any subsurface of theirs has been asked for.
    QVERIFY(QTest::qWaitFor([&] { return takeDropCensus(sway.screenshot()).drops > 0; },
                            SoonMilliseconds));
    QCOMPARE(proxy.waitForSubsurface(QuietMilliseconds), subsurfaces);
    QVERIFY(clickToEnd(sway, user, run, Pointer));
    QCOMPARE(run.exitCode(), 0);
    const QByteArray error = run.errorOutput();
    if (complaint)
        QVERIFY2(error.count('\n') == 1 && error.contains(Variable.toLatin1())
                         && error.contains(value.toLatin1()),
                 error.constData());
    else
        QVERIFY2(error.isEmpty(), error.constData());
}

// phoc still runs and answers after the saver has shown there: the case passes on it.
void tst_WaylandSprites::phocBearsTheSaver_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("black with the drops") << 0;
    QTest::newRow("a click ends it") << 1;
    QTest::newRow("the third move ends it") << 2;
    QTest::newRow("keys reach no window") << 3;
}

void tst_WaylandSprites::phocBearsTheSaver()
{
    QFETCH(int, which);
    HeadlessPhoc phoc;
    QVERIFY2(phoc.isReady(), qPrintable(phoc.errorString()));
    WaylandUser user(phoc);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    if (which == 0)
        VERIFY_CASE(coversEveryOutputWithTheDrops(phoc, user, CoverCase(Pointer)));
    else if (which == 1)
        VERIFY_CASE(clickEnds(phoc, user, ClickCase(Pointer)));
    else if (which == 2)
        VERIFY_CASE(thirdMoveEnds(phoc, user, ThirdMoveCase {Pointer}));
    else
        VERIFY_CASE(keysReachNoWindow(phoc, user, KeysCase {Pointer, {QStringLiteral("a")}}));
    QVERIFY2(phoc.isRunning() && !phoc.screenshot().isNull(), qPrintable(phoc.log()));
}

QTEST_GUILESS_MAIN(tst_WaylandSprites)
#include "tst_wayland_sprites.moc"
