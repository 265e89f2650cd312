/*
 * Launches the installed desktop entry with gio on a virtual display, waits for the setup dialog
 * to appear, then closes it and waits for the program to end. The program is not a child of this
 * test but of the launcher, so it is followed by its window title and by its binary's path.
 */
#include "live_processes.h"
#include "saver_steps.h"
#include "virtual_display.h"
#include "window_manager_requests.h"
#include "xdotool.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The installed desktop entry, started as a desktop menu starts it.
class tst_X11DesktopEntry : public QObject
{
    Q_OBJECT

private slots:
    void opensTheSetup();
};

void tst_X11DesktopEntry::opensTheSetup()
{
    const QString entry = QStringLiteral(VELMORA_INSTALLED_ENTRY);
    // The canonical path is empty when the file does not exist, which the next check relies on.
    const QString binary = QFileInfo(QDir(QStringLiteral(VELMORA_INSTALLED_DIR))
                                             .filePath(QStringLiteral("velmora")))
                                   .canonicalFilePath();
    QVERIFY2(QFileInfo(entry).isFile() && !binary.isEmpty(),
             "the program and its desktop entry are not installed");

    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // Values inherited from the tester's session could turn the program into a hosted saver, or
    // keep Qt from opening its window on this display.
    environment.remove(QStringLiteral("XSCREENSAVER_WINDOW"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // GLib's launcher, the one GNOME's menus use: it reads Exec as the specification has it.
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.setProcessChannelMode(QProcess::MergedChannels);
    launcher.setChildProcessModifier(dieWithTestProcess);
    launcher.start(QStringLiteral("gio"), {QStringLiteral("launch"), entry});
    QVERIFY2(launcher.waitForFinished(SoonMilliseconds) && launcher.exitCode() == 0,
             launcher.readAll().constData());

    QList<quint32> dialogs;
    QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // Assigns and tests in one step, so the list that ended the wait is still
                         // there for requestClose().
                         return !(dialogs = user.findWindows(QStringLiteral("^Velmora Setup$")))
                                         .isEmpty();
                     },
                     SoonMilliseconds),
             "the entry opened no setup dialog");
    QCOMPARE(livePids(binary).size(), 1);
    QVERIFY(requestClose(display.connection(), dialogs.first()));
    // QProcess can wait for gio alone, so the end of the setup is seen by polling for its
    // processes.
    QVERIFY2(waitForNoLivePids(binary, SoonMilliseconds), "the setup did not end");
}

QTEST_GUILESS_MAIN(tst_X11DesktopEntry)
#include "tst_x11_desktop_entry.moc"
