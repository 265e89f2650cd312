/*
 * Plays a film in mpv on a desktop of the test's own and checks that the launcher starts no saver
 * meanwhile, but does once the player lets go. startDesktop() brings up the display server and
 * tells how mpv reaches it. The player has to be playing before the launcher starts, or the idle
 * time could run out with nothing to hold the saver off.
 */
#include "deadlines.h"
#include "headless_sway.h"
#include "idle_run.h"
#include "idle_timing.h"
#include "mpv_player.h"
#include "virtual_display.h"

#include <QTest>

#include <memory>

namespace {

// After the player lets go, the saver is due after the idle time counted afresh; the rest is
// room for a loaded machine.
constexpr int DueMilliseconds = IdleSeconds * 1000 + 5000;

struct PlayerDesktop
{
    std::unique_ptr<Desktop> desktop;
    QProcessEnvironment playerEnvironment;
    QString videoOutput;
    QString error;
};

// A name other than "Xvfb" gives sway. A server that failed is still returned, with the reason in
// error, so the caller has to check that first.
PlayerDesktop startDesktop(const QString &name)
{
    PlayerDesktop made;
    if (name == QStringLiteral("Xvfb")) {
        auto display = std::make_unique<VirtualDisplay>();
        if (!display->isReady())
            made.error = display->errorString();
        made.playerEnvironment = QProcessEnvironment::systemEnvironment();
        // The environment is copied from the test's own, which may belong to a Wayland session;
        // without this mpv could find that one.
        made.playerEnvironment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        made.playerEnvironment.insert(display->programEnvironment());
        made.videoOutput = QStringLiteral("x11");
        // Comes last, because display is null once it has been moved from.
        made.desktop = std::move(display);
    } else {
        auto sway = std::make_unique<HeadlessSway>();
        if (!sway->isReady())
            made.error = sway->errorString();
        made.playerEnvironment = sway->clientEnvironment();
        made.videoOutput = QStringLiteral("wlshm");
        made.desktop = std::move(sway);
    }
    return made;
}

} // namespace

class tst_IdlePlayer : public QObject
{
    Q_OBJECT

private slots:
    void aPlayingMpvKeepsItAway_data();
    void aPlayingMpvKeepsItAway();
};

void tst_IdlePlayer::aPlayingMpvKeepsItAway_data()
{
    QTest::addColumn<QString>("desktop");
    // How the film ends: "pause" leaves mpv's window up, paused.
    QTest::addColumn<QString>("ending");
    // Two desktops with three endings make six rows, named like "sway, quit".
    for (const char *desktop : {"Xvfb", "sway"}) {
        for (const char *ending : {"pause", "quit", "SIGKILL"})
            QTest::addRow("%s, %s", desktop, ending) << desktop << ending;
    }
}

void tst_IdlePlayer::aPlayingMpvKeepsItAway()
{
    QFETCH(QString, desktop);
    QFETCH(QString, ending);
    // Declared before the player and the launcher, so it is destroyed after them and both keep
    // their display to the end.
    const PlayerDesktop session = startDesktop(desktop);
    QVERIFY2(session.error.isEmpty(), qPrintable(session.error));
    MpvPlayer player(session.playerEnvironment, session.videoOutput);
    QVERIFY2(player.waitForPlaying(SoonMilliseconds), "mpv does not play");
    IdleRun launcher(*session.desktop);
    QVERIFY(launcher.isReady());
    QVERIFY(launcher.start(IdleTimeout));

    QTest::qWait(HeldMilliseconds);
    QVERIFY2(launcher.saverPids().isEmpty(), "started while mpv played");
    // After a pause mpv is still there and has to let go by itself. After SIGKILL it can withdraw
    // nothing, so its hold has to lapse with the process.
    if (ending == QStringLiteral("pause"))
        QVERIFY2(player.pause(), "mpv did not pause");
    else if (ending == QStringLiteral("quit"))
        QVERIFY2(player.quit(), "mpv did not quit");
    else
        player.kill();
    QVERIFY2(launcher.waitForSavers(1, DueMilliseconds), "no saver once mpv let go");
}

QTEST_GUILESS_MAIN(tst_IdlePlayer)
#include "tst_idle_player.moc"
