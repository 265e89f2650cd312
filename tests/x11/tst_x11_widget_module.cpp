/*
 * Checks when the program loads its Qt widgets and what happens when it cannot. The saver must run
 * with no Qt library mapped, while the setup dialog maps the widget module. Where the module, the
 * screen depth or Qt's platform plugin rules the dialog out, the program must exit by itself with
 * the expected status, one line of error output and no window mapped. The tests build a virtual
 * display first, then a window watch where they need one, then the program's run, so that the
 * watch is in place before the program starts.
 */
#include "dialog_measures.h"
#include "drop_census.h"
#include "kept_screenshot.h"
#include "map_watch.h"
#include "saver_steps.h"
#include "setup_steps.h"
#include "test_window.h"
#include "velmora_run.h"
#include "virtual_display.h"
#include "window_manager_requests.h"
#include "xdotool.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

namespace {

const QPoint UserPointer(300, 200);

// The shared libraries that the running program has mapped, one path each.
QStringList mappedLibraries(qint64 pid)
{
    // The kernel lists one mapping per line, with the path, if there is one, as the last field.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    // An empty list also stands for a failure to read. Callers therefore look for a library that
    // must be there before they trust that another is missing.
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList libraries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // The first slash begins the path, as the fields before it hold none. Anonymous memory and
        // entries such as [heap] have no slash, give -1 and end up as an empty string, which the
        // filter below drops.
        const int path = line.indexOf('/');
        const QString library = path < 0 ? QString() : QFile::decodeName(line.mid(path));
        // A library is mapped in several segments with a line for each, hence the check for
        // duplicates. Looking for .so anywhere in the path also takes in versioned names such as
        // libxcb.so.1.
        if (library.contains(u".so") && !libraries.contains(library))
            libraries.append(library);
    }
    return libraries;
}

// Picks Qt's own libraries by file name, so that a directory whose name begins with libQt does not
// count, and the program's widget module by the end of its path. The full paths are kept, for the
// failure messages and for the comparison with widgetModulePath().
QStringList qtLibraries(const QStringList &libraries)
{
    QStringList qt;
    for (const QString &library : libraries) {
        if (QFileInfo(library).fileName().startsWith(u"libQt")
            || library.endsWith(u"velmora-widgets.so"))
            qt.append(library);
    }
    return qt;
}

// Read through ImageMagick, which knows the palette of an 8-bit screen.
QImage paletteScreenshot(const VirtualDisplay &display)
{
    QByteArray png;
    if (!display.runClient(
                QStringLiteral("import"),
                {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")}, &png))
        return {};
    return QImage::fromData(png, "PNG");
}

// Whether the program's main thread sleeps on a lock, where Qt's event loop would sleep in poll.
bool mainThreadWaitsOnALock(qint64 pid)
{
    // The wchan entry names the kernel function a thread sleeps in, and the thread whose id equals
    // the process id is the main one. A lock that has to wait sleeps in a futex call, so its name
    // holds "futex". An unreadable entry counts as not waiting.
    QFile channel(QStringLiteral("/proc/%1/task/%1/wchan").arg(pid));
    return channel.open(QIODevice::ReadOnly) && channel.readAll().contains("futex");
}

} // namespace

class tst_X11WidgetModule : public QObject
{
    Q_OBJECT

private slots:
    void saverMapsNoQt_data();
    void saverMapsNoQt();
    void setupMapsTheModule();
    void widgetsUnavailable_data();
    void widgetsUnavailable();
    void setupShowsInSixteenBitColour();
    void brokenModule_data();
    void brokenModule();
    void terminationEndsTheDialog_data();
    void terminationEndsTheDialog();
    void qtPlatformUnavailable_data();
    void qtPlatformUnavailable();
};

void tst_X11WidgetModule::saverMapsNoQt_data()
{
    QTest::addColumn<bool>("hosted");
    QTest::newRow("full screen") << false;
    QTest::newRow("hosted") << true;
}

// Starts the saver in either mode, waits until it is really up, and only then reads its mapped
// libraries. Read earlier, the list could miss a library that is loaded late.
void tst_X11WidgetModule::saverMapsNoQt()
{
    QFETCH(bool, hosted);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    std::unique_ptr<TestWindow> host;
    if (hosted) {
        host = std::make_unique<TestWindow>(display.name(), QRect(100, 100, 400, 300),
                                            qRgb(40, 90, 160));
        QVERIFY(host->isReady());
        run.setEnvironmentVariable(QStringLiteral("XSCREENSAVER_WINDOW"), host->hexId());
        QVERIFY(run.start({QStringLiteral("/S")}));
        // A hosted saver is known to draw once drops appear in the host's part of the screenshot;
        // the full-screen branch leaves the waiting to startSaver().
        QVERIFY(QTest::qWaitFor(
                [&] {
                    return takeDropCensus(display.screenshot().copy(host->geometry())).drops > 0;
                },
                SoonMilliseconds));
    } else {
        QVERIFY2(startSaver(display, user, run, UserPointer), qPrintable(user.lastError()));
    }
    const QStringList libraries = mappedLibraries(run.pid());
    // The check itself must see the libraries that a program maps.
    QVERIFY2(libraries.join(u' ').contains(u"libxcb"), qPrintable(libraries.join(u'\n')));
    QVERIFY2(qtLibraries(libraries).isEmpty(), qPrintable(qtLibraries(libraries).join(u'\n')));
    QVERIFY(run.signal(SIGTERM));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QCOMPARE(run.exitCode(), 0);
}

void tst_X11WidgetModule::setupMapsTheModule()
{
    VirtualDisplay display(DialogScreen);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    const auto window = startSetup(display, user, run, {QStringLiteral("/C")});
    QVERIFY2(window, qPrintable(user.lastError()));
    const QStringList qt = qtLibraries(mappedLibraries(run.pid()));
    // This is the counterpart of saverMapsNoQt(): the same filter must find the module here, which
    // shows that its empty result there means something.
    QVERIFY2(qt.contains(run.widgetModulePath()), qPrintable(qt.join(u'\n')));
    // The signals reach Qt's event loop there, and end the setup as Cancel does.
    QVERIFY(run.signal(SIGTERM));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
}

void tst_X11WidgetModule::widgetsUnavailable_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("moduleThere");
    QTest::addColumn<int>("depth");
    // The text that the single error line must contain, so that a refusal for another cause does
    // not pass.
    QTest::addColumn<QByteArray>("reason");
    // The status is what the box would have given.
    QTest::newRow("no module, invalid switch")
            << QStringLiteral("/x") << 2 << false << 24 << QByteArray("velmora-widgets.so");
    QTest::newRow("no module, setup")
            << QStringLiteral("/C") << 4 << false << 24 << QByteArray("velmora-widgets.so");
    // Qt would show a black window there.
    QTest::newRow("8-bit colours, invalid switch")
            << QStringLiteral("/x") << 2 << true << 8 << QByteArray("true colour");
    QTest::newRow("8-bit colours, setup")
            << QStringLiteral("/C") << 4 << true << 8 << QByteArray("true colour");
}

// Runs the program twice on one display: first with an argument that needs the widgets, which must
// fail in the expected way, then as the saver, which must work under the same conditions.
void tst_X11WidgetModule::widgetsUnavailable()
{
    QFETCH(QString, argument);
    QFETCH(int, status);
    QFETCH(bool, moduleThere);
    QFETCH(int, depth);
    QFETCH(QByteArray, reason);
    VirtualDisplay display({800, 600}, {}, depth);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    MapWatch watch(display.name());
    QVERIFY(watch.isReady());
    VelmoraRun run(display);
    // The module is removed only in the rows that ask for it; in the 8-bit rows it stays, so the
    // depth alone must cause the refusal.
    QVERIFY(moduleThere || run.removeWidgetModule());
    QVERIFY(run.start({argument}));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), status);
    const QByteArray error = run.errorOutput();
    // Exactly one line: silence would leave the user without a reason, and more would mean that
    // some other part complained as well.
    QCOMPARE(error.count('\n'), 1);
    QVERIFY2(error.contains(reason), error.constData());
    // Looked at before the saver starts below, since the saver's own window would appear in the
    // watch too.
    const auto mapped = watch.mappedWindows();
    QVERIFY(mapped);
    QCOMPARE(*mapped, QList<xcb_window_t> {});

    // The saver needs no module, and draws in the nearest colours that a palette has.
    Xdotool user(display.name());
    QVERIFY2(startSaver(display, user, run, UserPointer), qPrintable(user.lastError()));
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    const QImage shot = paletteScreenshot(display);
    QVERIFY(!shot.isNull());
    const DropCensus census = takeDropCensus(shot);
    // Enough drops prove that the saver draws, and no foreign pixels that the palette did not turn
    // its colours into something the census does not know.
    QVERIFY2(census.drops >= 8 && census.foreignPixels == 0,
             qPrintable(QStringLiteral("%1 drops, %2 foreign pixels")
                                .arg(census.drops)
                                .arg(census.foreignPixels)));
    QVERIFY(clicksToEnd(user, run) > 0);
    QCOMPARE(run.exitCode(), 0);
    // The pointer must be back where it stood before the saver started.
    QCOMPARE(user.pointer(), UserPointer);
}

void tst_X11WidgetModule::setupShowsInSixteenBitColour()
{
    // The least true colour the widgets draw in: the dialog must come up painted, not refused.
    VirtualDisplay display({800, 600}, {}, 16);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    Xdotool user(display.name());
    VelmoraRun run(display);
    const std::optional<quint32> window = startSetup(display, user, run, {QStringLiteral("/C")});
    const QByteArray error = run.errorOutput();
    // The picture is taken before the dialog is closed, and kept only if the dialog failed to show
    // or the environment asks for it. Otherwise the string stays empty and adds nothing to the
    // message.
    const QString shot = !window || qEnvironmentVariableIsSet("VELMORA_X11_SCREENSHOTS")
            ? keepScreenshot(display.screenshot(), QStringLiteral("velmora-setup-16-bit"))
            : QString();
    QVERIFY2(window, qPrintable(QString::fromLocal8Bit(error) + shot));
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    QVERIFY(requestClose(display.connection(), *window));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
}

void tst_X11WidgetModule::brokenModule_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QByteArray>("reason");
    // Loaded as it is, the first ends in SIGBUS and the second waits for a writer for good.
    for (const char *module : {"cut short", "pipe"}) {
        // With QByteArray on one side the texts are compared; two bare character pointers would
        // compare addresses.
        const QByteArray reason = module == QByteArray("pipe") ? "a pipe" : "cut short";
        QTest::addRow("%s, invalid switch", module) << "/x" << 2 << module << reason;
        QTest::addRow("%s, setup", module) << "/C" << 4 << module << reason;
    }
}

// Spoils the module in place, then expects the same orderly refusal as for a missing one: the
// row's status, one line that names both the module and the fault, and no window.
void tst_X11WidgetModule::brokenModule()
{
    QFETCH(QString, argument);
    QFETCH(int, status);
    QFETCH(QString, module);
    QFETCH(QByteArray, reason);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    MapWatch watch(display.name());
    QVERIFY(watch.isReady());
    VelmoraRun run(display);
    const QByteArray path = QFile::encodeName(run.widgetModulePath());
    if (module == u"pipe") {
        // mkfifo() fails if the path exists, so the real module has to go first.
        QVERIFY(run.removeWidgetModule());
        QCOMPARE(mkfifo(path.constData(), 0600), 0);
    } else {
        // Only the first 4096 bytes stay, so the file still begins like a library but lacks what
        // its headers point to.
        QCOMPARE(truncate(path.constData(), 4096), 0);
    }
    QVERIFY(run.start({argument}));
    // A program stuck on the pipe fails here at the deadline, and one killed by a signal while
    // loading fails at the next check.
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), status);
    const QByteArray error = run.errorOutput();
    QCOMPARE(error.count('\n'), 1);
    QVERIFY2(error.contains(reason) && error.contains("velmora-widgets.so"), error.constData());
    const auto mapped = watch.mappedWindows();
    QVERIFY(mapped);
    QCOMPARE(*mapped, QList<xcb_window_t> {});
}

void tst_X11WidgetModule::terminationEndsTheDialog_data()
{
    QTest::addColumn<int>("kilobytes");
    QTest::addColumn<int>("number");
    // So tight that Qt cannot start the thread of its session-bus connection, and waits for it
    // for good while it builds the dialog.
    QTest::newRow("100000 KB, SIGTERM") << 100000 << SIGTERM;
    QTest::newRow("100000 KB, SIGINT") << 100000 << SIGINT;
    QTest::newRow("125000 KB, SIGTERM") << 125000 << SIGTERM;
    // Room for the dialog, or nearly.
    QTest::newRow("200000 KB, SIGTERM") << 200000 << SIGTERM;
}

// Starts the setup with little address space, waits until it is either stuck inside Qt or showing
// a window, and sends the signal then. In both states the program must end normally with status 0.
void tst_X11WidgetModule::terminationEndsTheDialog()
{
    QFETCH(int, kilobytes);
    QFETCH(int, number);
    VirtualDisplay display;
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    MapWatch watch(display.name());
    QVERIFY(watch.isReady());
    VelmoraRun run(display);
    // Set before the start, because the limit is to hold from the program's first moment.
    run.limitAddressSpaceAtStart(kilobytes);
    QVERIFY(run.start({QStringLiteral("/C")}));

    // Signalled before it is held or shown, it would end before the dialog's loop takes over.
    QByteArray error;
    bool held = false;
    const bool settled = QTest::qWaitFor(
            [&] {
                error += run.errorOutput();
                // Both signs are needed: the message alone can come before the thread has gone to
                // sleep, and a sleep on a lock alone can be a brief, ordinary one.
                held = error.contains("Thread creation error") && mainThreadWaitsOnALock(run.pid());
                const auto mapped = watch.mappedWindows();
                // The wait also stops when the program has ended, so that an early exit shows at
                // once and not after the whole deadline. The check that follows tells that case
                // from the two wanted ones.
                return held || (mapped && !mapped->isEmpty()) || !run.keepsRunningFor(0);
            },
            SoonMilliseconds);
    QVERIFY2(settled && run.keepsRunningFor(0), error.constData());
    QVERIFY(run.signal(number));
    // The message says in which of the two states the signal went unanswered.
    QVERIFY2(run.waitForExit(SoonMilliseconds), held ? "held in Qt" : "with the dialog shown");
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
}

void tst_X11WidgetModule::qtPlatformUnavailable_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("platform");
    // Qt's platform plugins that the program finds; all of them when empty.
    QTest::addColumn<QStringList>("plugins");
    // 0 where the dialog shows on the X display all the same.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArrayList>("reasons");
    // An empty list leaves the plugins as they are; noXcb leaves two platforms that could start
    // but show nothing on the X display.
    const QStringList all;
    const QStringList noXcb {QStringLiteral("libqoffscreen.so"), QStringLiteral("libqminimal.so")};
    QTest::newRow("QT_QPA_PLATFORM bogus")
            << "/C"
            << "bogus" << all << 0 << QByteArrayList {"\"bogus\": no plugin", "\"xcb\""};
    QTest::newRow("QT_QPA_PLATFORM wayland, no compositor")
            << "/C"
            << "wayland" << all << 0
            << QByteArrayList {"\"wayland\": no Wayland compositor", "\"xcb\""};
    // Asked for by name only: the X11 front end wants the X display.
    QTest::newRow("no xcb plugin, setup")
            << "/C"
            << "" << noXcb << 4 << QByteArrayList {"\"xcb\": no plugin"};
    QTest::newRow("no xcb plugin, invalid switch")
            << "/x"
            << "" << noXcb << 2
            << QByteArrayList {"Invalid command-line parameter.", "\"xcb\": no plugin"};
    QTest::newRow("no xcb plugin, QT_QPA_PLATFORM bogus")
            << "/C"
            << "bogus" << noXcb << 4
            << QByteArrayList {"\"bogus\": no plugin", "\"xcb\": no plugin"};
}

// Where the status is 0 the dialog must show in spite of the bad platform setting, and is then
// ended by SIGTERM. In the other rows the program must end by itself. Both paths meet at the wait
// for the exit and share the checks on the error line.
void tst_X11WidgetModule::qtPlatformUnavailable()
{
    QFETCH(QString, argument);
    QFETCH(QString, platform);
    QFETCH(QStringList, plugins);
    QFETCH(int, status);
    QFETCH(QByteArrayList, reasons);
    VirtualDisplay display(DialogScreen);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    MapWatch watch(display.name());
    QVERIFY(watch.isReady());
    Xdotool user(display.name());
    VelmoraRun run(display);
    // An empty platform leaves the variable unset by this test, which differs from setting it to
    // an empty value.
    if (!platform.isEmpty())
        run.setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // Where the plugins cannot be narrowed down the row is skipped with the reason, as its result
    // would say nothing about a missing plugin.
    if (QString why; !plugins.isEmpty() && !run.keepOnlyQtPlatformPlugins(plugins, &why))
        QSKIP(qPrintable(why));
    QVERIFY(run.start({argument}));

    QByteArray error;
    if (status == 0) {
        const bool shown = QTest::qWaitFor(
                [&] { return user.findWindows(QStringLiteral("^Velmora Setup$")).size() == 1; },
                SoonMilliseconds);
        error = run.errorOutput();
        QVERIFY2(shown, error.constData());
        QVERIFY(run.signal(SIGTERM));
    }
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), status);
    // Adds what came after the dialog showed to what was read before, so that the count below
    // covers the whole run.
    error += run.errorOutput();
    // One line must carry the row's reasons together: with "bogus" and no xcb plugin, it names
    // both platforms that were tried.
    QCOMPARE(error.count('\n'), 1);
    for (const QByteArray &reason : reasons)
        QVERIFY2(error.contains(reason), error.constData());
    // Rows with status 0 have shown the dialog, so only the refusals can demand that no window was
    // mapped.
    if (status != 0) {
        const auto mapped = watch.mappedWindows();
        QVERIFY(mapped);
        QCOMPARE(*mapped, QList<xcb_window_t> {});
    }
}

QTEST_GUILESS_MAIN(tst_X11WidgetModule)
#include "tst_x11_widget_module.moc"
