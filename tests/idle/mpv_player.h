#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// mpv playing a clip that its lavfi input makes as it plays (a moving test pattern, no file and
// no sound) in a window of its own, with its default of keeping the screen saver away while it
// plays; driven as a user would, through its JSON IPC socket. It dies with the object and with
// the test process.
class MpvPlayer
{
public:
    // `videoOutput` is mpv's --vo: x11 on an X server, wlshm on a compositor.
    MpvPlayer(const QProcessEnvironment &environment, const QString &videoOutput);
    ~MpvPlayer();
    MpvPlayer(const MpvPlayer &) = delete;
    MpvPlayer &operator=(const MpvPlayer &) = delete;

    // True once its window shows and the clip has played for a while.
    bool waitForPlaying(int milliseconds);
    // Each true once mpv said it did so: pause keeps the window, quit ends the player.
    bool pause();
    bool quit();
    // As a crash: SIGKILL, which gives it no time to let go of anything.
    void kill();

private:
    // mpv's answer line, empty when none came.
    QByteArray ask(const QByteArray &command) const;
    QString socketPath() const { return m_folder.filePath(QStringLiteral("ipc")); }

    QTemporaryDir m_folder;
    QProcess m_process;
};
