/*
 * Starts the program with its setup, preview and invalid switches on a headless sway and checks
 * the window it opens, its exit status and its error output. A test brings up the compositor first
 * and then ties a run to it, since the run takes its session from there. What is on screen is
 * learnt by asking sway for its window tree and picking the node with the run's process id, polled
 * until it shows or the deadline passes. Keys are sent once that window has the focus, and files
 * and statuses are read after the process has ended.
 */
#include "deadlines.h"
#include "dialog_measures.h"
#include "headless_sway.h"
#include "map_watch.h"
#include "kept_screenshot.h"
#include "settings_file_text.h"
#include "velmora_run.h"
#include "verify_on_failure.h"
#include "virtual_display.h"
#include "wayland_user.h"
#include "xdotool.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <optional>

namespace {

// A window as sway's tree tells of it.
struct SwayWindow
{
    QString shell;
    QString type;
    // In the layout's coordinates, without sway's border, so that an offset in the dialog can be
    // added to its top left.
    QRect inside;
    bool focused = false;
};

// A missing or malformed value gives a rectangle of zeros, not an error, because QJsonValue falls
// back to an empty object and to 0.
QRect rectOf(const QJsonValue &value)
{
    const QJsonObject rect = value.toObject();
    return {rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
            rect.value(QStringLiteral("width")).toInt(),
            rect.value(QStringLiteral("height")).toInt()};
}

// Searches depth first and stops at the first match. A node without a pid reads as 0, so pid must
// be a live process's and not 0, or the root itself could match.
std::optional<SwayWindow> findWindow(const QJsonObject &node, qint64 pid)
{
    if (node.value(QStringLiteral("pid")).toInteger() == pid) {
        const QRect frame = rectOf(node.value(QStringLiteral("rect")));
        // sway gives window_rect relative to the node's rect: a frame at 100,50 with contents at
        // 2,2 puts the inside at 102,52.
        const QRect inFrame = rectOf(node.value(QStringLiteral("window_rect")));
        return SwayWindow {node.value(QStringLiteral("shell")).toString(),
                           node.value(QStringLiteral("type")).toString(),
                           inFrame.translated(frame.topLeft()),
                           node.value(QStringLiteral("focused")).toBool()};
    }
    // sway lists floating windows apart from tiled ones, and the dialog floats, so a walk through
    // "nodes" alone would miss it.
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QString::fromLatin1(children)).toArray()) {
            if (const auto found = findWindow(child.toObject(), pid))
                return found;
        }
    }
    return std::nullopt;
}

// One snapshot per call. A failed request and a window not there yet both give nullopt, so callers
// poll.
std::optional<SwayWindow> windowOf(const HeadlessSway &sway, qint64 pid)
{
    const auto tree = sway.message({QStringLiteral("-t"), QStringLiteral("get_tree")});
    return tree ? findWindow(QJsonDocument::fromJson(*tree).object(), pid) : std::nullopt;
}

// A file that cannot be opened reads as empty, which a comparison with non-empty bytes still
// catches.
QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_WaylandSetup : public QObject
{
    Q_OBJECT

private slots:
    void dialogOnQtsWaylandPlatform_data();
    void dialogOnQtsWaylandPlatform();
    void dialogOnWaylandWhereX11AnswersToo();
    void qtWaylandPluginMissing_data();
    void qtWaylandPluginMissing();
    void invalidSwitchShowsTheBox();
    void previewEndsAtOnce();
};

void tst_WaylandSetup::dialogOnQtsWaylandPlatform_data()
{
    // Empty means that no settings are written before the start.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QByteArray>("after");
    // Without settings written first, two steps right and a save have to leave 12 in the file.
    QTest::newRow("two steps right, Save and Exit")
            << QByteArray()
            << QStringList {QStringLiteral("Right"), QStringLiteral("Right"),
                            QStringLiteral("alt+x")}
            << SettingsFileText("12");
    // Not the program's own layout, so that any rewrite shows.
    const QByteArray handWritten("[Velmora]\r\n 7 \r\nset by hand\r\n");
    // The step comes before Cancel so that there is a change to throw away; the file must then
    // match byte for byte.
    QTest::newRow("a step right, Cancel")
            << handWritten << QStringList {QStringLiteral("Right"), QStringLiteral("alt+c")}
            << handWritten;
}

void tst_WaylandSetup::dialogOnQtsWaylandPlatform()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, keys);
    QFETCH(QByteArray, after);
    // With the one output at 0,0, layout coordinates are also pixel positions in the screenshot.
    HeadlessSway sway({QRect(QPoint(0, 0), DialogScreen)});
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    VelmoraRun run(sway);
    if (!before.isEmpty())
        QVERIFY(run.writeSettings(before));
    QVERIFY(run.start({QStringLiteral("/C")}));

    // sway places it: the program cannot choose where a Wayland window goes.
    std::optional<SwayWindow> window;
    // A window can be in the tree before it has the focus or its contents, so one pixel inside the
    // count box is checked too. The order of the conditions spares a screenshot until there is a
    // focused window, and window keeps the last snapshot for the checks below.
    const bool shown = QTest::qWaitFor(
            [&] {
                window = windowOf(sway, run.pid());
                return window && window->focused
                        && sway.screenshot().pixelColor(window->inside.topLeft()
                                                        + InsideCountBoxInDialog)
                        == DarkRed;
            },
            SoonMilliseconds);
    VERIFY_ON_FAILURE(
            shown,
            qPrintable(QStringLiteral("no focused, painted dialog; screenshot: ")
                       + keepScreenshot(sway.screenshot(), QStringLiteral("velmora-wayland-setup"))
                       + u' ' + QString::fromLocal8Bit(run.errorOutput())));
    // An X11 client that came in through Xwayland would be reported as "xwayland" here.
    QCOMPARE(window->shell, QStringLiteral("xdg_shell"));
    // A tiled window would be stretched to fill its container, so the size check below depends on
    // this.
    QCOMPARE(window->type, QStringLiteral("floating_con"));
    QCOMPARE(window->inside.size(), DialogOutline.size());
    if (qEnvironmentVariableIsSet("VELMORA_X11_SCREENSHOTS"))
        keepScreenshot(sway.screenshot(), QStringLiteral("velmora-wayland-setup"));

    QVERIFY2(user.pressKeys(keys), qPrintable(user.lastError()));
    // The file is compared after the exit, when nothing more can be written to it.
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(fileContents(run.settingsFilePath()), after);
}

void tst_WaylandSetup::dialogOnWaylandWhereX11AnswersToo()
{
    HeadlessSway sway({QRect(QPoint(0, 0), DialogScreen)});
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    VirtualDisplay display(DialogScreen);
    QVERIFY2(display.isReady(), qPrintable(display.errorString()));
    // Set up before the program starts, so that a window mapped early is not missed.
    MapWatch watch(display.name());
    QVERIFY(watch.isReady());
    VelmoraRun run(sway);
    run.setEnvironmentVariable(QStringLiteral("DISPLAY"), display.name());
    QVERIFY(run.start({QStringLiteral("/C")}));

    std::optional<SwayWindow> window;
    // No keys are sent in this test, so the window need not have the focus or be painted.
    QVERIFY2(QTest::qWaitFor(
                     [&] {
                         window = windowOf(sway, run.pid());
                         return window.has_value();
                     },
                     SoonMilliseconds),
             run.errorOutput().constData());
    QCOMPARE(window->shell, QStringLiteral("xdg_shell"));
    const auto mapped = watch.mappedWindows();
    // Tells a watch that failed from one that saw no windows, before the list is read.
    QVERIFY(mapped);
    QCOMPARE(*mapped, QList<xcb_window_t> {});
    QVERIFY(run.signal(SIGTERM));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.errorOutput(), QByteArray());
}

void tst_WaylandSetup::qtWaylandPluginMissing_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("x11");
    // 0 where the dialog shows on the X display instead.
    QTest::addColumn<int>("status");
    // Each of these must occur in the error output, which is to be a single line.
    QTest::addColumn<QByteArrayList>("reasons");
    QTest::newRow("an X display beside it, setup")
            << "/C" << true << 0 << QByteArrayList {"\"wayland\": no plugin", "\"xcb\""};
    QTest::newRow("no X display, setup")
            << "/C" << false << 4
            << QByteArrayList {"\"wayland\": no plugin", "\"xcb\": no X display"};
    // The status stays 2, as when the box can be shown and answered; the plugin's absence does not
    // turn it into 4.
    QTest::newRow("no X display, invalid switch")
            << "/x" << false << 2
            << QByteArrayList {"Invalid command-line parameter.", "\"wayland\": no plugin"};
}

void tst_WaylandSetup::qtWaylandPluginMissing()
{
    QFETCH(QString, argument);
    QFETCH(bool, x11);
    QFETCH(int, status);
    QFETCH(QByteArrayList, reasons);
    HeadlessSway sway({QRect(QPoint(0, 0), DialogScreen)});
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    // Filled in for rows with an X display. Declared before run, it is destroyed after it, so the
    // display outlives the program even when a check returns early.
    std::optional<VirtualDisplay> display;
    VelmoraRun run(sway);
    if (x11) {
        display.emplace(DialogScreen);
        QVERIFY2(display->isReady(), qPrintable(display->errorString()));
        run.setEnvironmentVariable(QStringLiteral("DISPLAY"), display->name());
    }
    // Only the X11 plugin, as where qt6-wayland is not installed.
    if (QString why; !run.keepOnlyQtPlatformPlugins({QStringLiteral("libqxcb.so")}, &why))
        QSKIP(qPrintable(why));
    QVERIFY(run.start({argument}));

    QByteArray error;
    // Such a row must have x11 set, since display is dereferenced here. The dialog waits for an
    // answer, so it is ended by SIGTERM, which also gives 0; the other rows end by themselves.
    if (status == 0) {
        Xdotool user(display->name());
        const bool shown = QTest::qWaitFor(
                [&] { return user.findWindows(QStringLiteral("^Velmora Setup$")).size() == 1; },
                SoonMilliseconds);
        error = run.errorOutput();
        QVERIFY2(shown, error.constData());
        // The dialog is on the X display and sway has no window of this process.
        QVERIFY(!windowOf(sway, run.pid()));
        QVERIFY(run.signal(SIGTERM));
    }
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), status);
    // Joined with what was read before the signal, so that the count covers the whole run.
    error += run.errorOutput();
    QCOMPARE(error.count('\n'), 1);
    for (const QByteArray &reason : reasons)
        QVERIFY2(error.contains(reason), error.constData());
}

void tst_WaylandSetup::invalidSwitchShowsTheBox()
{
    HeadlessSway sway({QRect(QPoint(0, 0), DialogScreen)});
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    WaylandUser user(sway);
    QVERIFY2(user.isReady(), qPrintable(user.lastError()));
    VelmoraRun run(sway);
    QVERIFY(run.start({QStringLiteral("/X")}));
    std::optional<SwayWindow> box;
    VERIFY_ON_FAILURE(QTest::qWaitFor(
                              [&] {
                                  box = windowOf(sway, run.pid());
                                  // The key sent later goes to whatever has the focus, so being in
                                  // the tree is not enough.
                                  return box && box->focused;
                              },
                              SoonMilliseconds),
                      run.errorOutput().constData());
    QCOMPARE(box->shell, QStringLiteral("xdg_shell"));
    // The box has to stay until it is answered, not close by itself.
    QVERIFY(run.keepsRunningFor(QuietMilliseconds));
    // The box's one button has the focus as it shows: one key answers it, and the program ends.
    QVERIFY2(user.pressKeys({QStringLiteral("space")}), qPrintable(user.lastError()));
    VERIFY_ON_FAILURE(run.waitForExit(SoonMilliseconds), run.errorOutput().constData());
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 2);
}

// No user is needed: the switch without a window to draw in must end with 0, unprompted and
// without a word, though a compositor is there to show on.
void tst_WaylandSetup::previewEndsAtOnce()
{
    HeadlessSway sway({QRect(QPoint(0, 0), DialogScreen)});
    QVERIFY2(sway.isReady(), qPrintable(sway.errorString()));
    VelmoraRun run(sway);
    QVERIFY(run.start({QStringLiteral("/P")}));
    QVERIFY(run.waitForExit(SoonMilliseconds));
    QVERIFY(run.exitedNormally());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.errorOutput(), QByteArray());
}

// Guiless, so the test process itself needs no display; the ones it starts serve the program. The
// moc include has to follow the class, as Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(tst_WaylandSetup)
#include "tst_wayland_setup.moc"
