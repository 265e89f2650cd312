/*
 * Tests the installed files rather than the build tree: one test launches the desktop entry
 * through `gio` on a virtual display and waits for the setup dialog, the other reads the entry's
 * text and looks up its icon. Processes are found by the installed binary's path, because the
 * launcher, not the test, starts the program. The launch test must therefore close the dialog
 * itself and see the process end, or it would leave a program running.
 */
#include "child_process.h"
#include "live_processes.h"
#include "saver_steps.h"
#include "verify_on_failure.h"
#include "virtual_display.h"
#include "window_manager_requests.h"
#include "xdotool.h"

#include <QDir>
#include <QFile>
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
    void namesAnInstalledIcon();
};

void tst_X11DesktopEntry::opensTheSetup()
{
    const QString entry = QStringLiteral(VELMORA_INSTALLED_ENTRY);
    // The canonical path has its symbolic links resolved and is empty when the file does not
    // exist, which is how the next check notices a missing program.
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
    // A runtime directory of its own keeps the launched program apart from anything the user's
    // session holds in the usual one.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // The launched program inherits this environment through the launcher. A saver window or a Qt
    // platform left over from the session running the tests could change what it shows, or where.
    environment.remove(QStringLiteral("XSCREENSAVER_WINDOW"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // GLib's launcher, the one GNOME's menus use: it reads Exec as the desktop entry format has it.
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.setProcessChannelMode(QProcess::MergedChannels);
    launcher.setChildProcessModifier(dieWithTestProcess);
    launcher.start(QStringLiteral("gio"), {QStringLiteral("launch"), entry});
    // This waits for the launcher only, which ends by itself while the program it started goes on.
    // Its exit code tells whether the launch worked, not whether a dialog came up.
    VERIFY_ON_FAILURE(launcher.waitForFinished(SoonMilliseconds) && launcher.exitCode() == 0,
                      launcher.readAll().constData());

    QList<quint32> dialogs;
    QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // The search result is kept in `dialogs` as well as tested, so the window
                         // found by the last poll is the one closed below. The anchors in the
                         // pattern leave out windows whose title merely contains these words.
                         return !(dialogs = user.findWindows(QStringLiteral("^Velmora Setup$")))
                                         .isEmpty();
                     },
                     SoonMilliseconds),
             "the entry opened no setup dialog");
    // One launch must leave exactly one process, neither none behind a stray window nor a second
    // copy.
    QCOMPARE(livePids(binary).size(), 1);
    // Asking the window to close ends the program the way a user would, so its own shutdown is
    // tested along with it.
    QVERIFY(requestClose(display.connection(), dialogs.first()));
    QVERIFY2(waitForNoLivePids(binary, SoonMilliseconds), "the setup did not end");
}

// A menu finds the icon by its name in the icon theme, under the same prefix as the entry.
void tst_X11DesktopEntry::namesAnInstalledIcon()
{
    QFile entry(QStringLiteral(VELMORA_INSTALLED_ENTRY));
    QVERIFY2(entry.open(QIODevice::ReadOnly), "the desktop entry is not installed");
    QString icon;
    // The whole file is scanned and a later Icon line would replace an earlier one. The five
    // characters cut off are "Icon=", so "Icon=abc" gives "abc".
    for (const QByteArray &line : entry.readAll().split('\n')) {
        if (line.startsWith("Icon="))
            icon = QString::fromUtf8(line.mid(5));
    }
    QVERIFY2(!icon.isEmpty(), "the entry names no icon");
    QVERIFY2(!icon.contains(QLatin1Char('/')), qPrintable(icon + " is a path, not a theme's name"));
    QFile svg(QDir(QStringLiteral(VELMORA_INSTALLED_ICONS)).filePath(icon + ".svg"));
    QVERIFY2(svg.open(QIODevice::ReadOnly), qPrintable(svg.fileName() + " is not installed"));
    // A file that merely exists is not enough: it must also contain an opening svg tag with
    // attributes.
    QVERIFY2(svg.readAll().contains("<svg "), qPrintable(svg.fileName() + " holds no SVG"));
}

QTEST_GUILESS_MAIN(tst_X11DesktopEntry)
#include "tst_x11_desktop_entry.moc"
