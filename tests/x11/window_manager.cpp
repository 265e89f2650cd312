/*
 * Brings up openbox, and picom on request, on a virtual display, and asks openbox for window
 * states through wmctrl. A started process proves little, so each step is followed by polling the
 * X server for a sign that it took effect, while watching that the program is still alive. The
 * constructor goes from configurations to openbox to picom and stops at the first failure, leaving
 * the reason in m_error. The display is held by reference and has to outlive the object.
 */
#include "window_manager.h"

#include "child_process.h"
#include "saver_steps.h"
#include "virtual_display.h"
#include "window_manager_requests.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace {

// Only what the tests rely on; openbox takes its defaults for the rest.
constexpr char OpenboxConfiguration[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew></focus>
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
</openbox_config>
)";

// Without shadows and fading, picom adds no pixels of its own around windows and no half-faded
// frames to a screenshot.
constexpr char PicomConfiguration[] = "shadow = false;\nfading = false;\n";

// The window that the running window manager names on the root, and that names itself in turn,
// so that a check window left behind by an earlier one does not count.
bool windowManagerRuns(xcb_connection_t *connection, xcb_window_t root)
{
    const auto check = property32(connection, root, "_NET_SUPPORTING_WM_CHECK");
    if (!check || check->size() != 1)
        return false;
    // If the named window is gone, the server answers with an error, property32() returns nothing,
    // and the leftover property on the root is not taken for a running window manager.
    const auto self = property32(connection, check->first(), "_NET_SUPPORTING_WM_CHECK");
    return self && *self == *check;
}

bool compositorRuns(xcb_connection_t *connection)
{
    // The selection's name ends in the screen number, so this looks at screen 0. An atom that does
    // not exist yet means that no program has named the selection, let alone owned it.
    const auto selection = existingAtom(connection, "_NET_WM_CM_S0");
    if (!selection)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(connection,
                                          xcb_get_selection_owner(connection, *selection), nullptr),
            &std::free);
    return owner && owner->owner != XCB_NONE;
}

bool isClient(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window)
{
    // The window manager keeps this list on the root window, and a window appears in it once it is
    // managed. property32() reads at most 64 entries, enough for the few windows of a test
    // display.
    const auto clients = property32(connection, root, "_NET_CLIENT_LIST");
    return clients && clients->contains(window);
}

bool writeFile(const QString &path, const char *contents)
{
    QFile file(path);
    // The length leaves out the string's terminating null, which does not belong in the file. A
    // short write counts as a failure.
    return file.open(QIODevice::WriteOnly) && file.write(contents) == qint64(qstrlen(contents));
}

} // namespace

WindowManager::WindowManager(const VirtualDisplay &display, Compositor compositor)
    : m_display(display)
{
    if (!display.isReady() || !m_home.isValid()) {
        m_error = QStringLiteral("no display or no folder for the configurations");
        return;
    }
    const QString openboxConfiguration = m_home.filePath(QStringLiteral("rc.xml"));
    const QString picomConfiguration = m_home.filePath(QStringLiteral("picom.conf"));
    if (!writeFile(openboxConfiguration, OpenboxConfiguration)
        || !writeFile(picomConfiguration, PicomConfiguration)) {
        m_error = QStringLiteral("cannot write the configurations in ") + m_home.path();
        return;
    }
    xcb_connection_t *connection = display.connection();
    // The order matters: openbox has to run before its check window can be found, and the probe
    // window makes sense only after that. The || chain stops at the first step that fails, and
    // start() and waitUntil() have by then put their message in m_error.
    if (!start(m_openbox, QStringLiteral(OPENBOX_PROGRAM),
               {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"),
                openboxConfiguration})
        || !waitUntil([&] { return windowManagerRuns(connection, display.root()); }, m_openbox,
                      QStringLiteral("openbox"))
        || !waitForNewWindowsToBeTakenOn())
        return;
    // Without OpenGL on the virtual server, picom draws through XRender.
    if (compositor == Compositor::Picom
        && (!start(m_picom, QStringLiteral(PICOM_PROGRAM),
                   {QStringLiteral("--config"), picomConfiguration, QStringLiteral("--backend"),
                    QStringLiteral("xrender")})
            || !waitUntil([&] { return compositorRuns(connection); }, m_picom,
                          QStringLiteral("picom"))))
        return;
    m_ready = true;
}

bool WindowManager::waitForNewWindowsToBeTakenOn()
{
    // openbox names its check window before it has finished starting, and a window mapped in
    // between is never taken on. A window of our own that it does take on shows it has.
    constexpr int ProbeMilliseconds = 500;
    xcb_connection_t *connection = m_display.connection();
    const xcb_window_t root = m_display.root();
    // Each attempt makes a new window, because one mapped too early would stay unmanaged however
    // long the wait. The value mask of 0 leaves override-redirect off; a window manager leaves
    // windows alone that have it on.
    const auto probed = [&] {
        const xcb_window_t probe = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(connection, probe);
        // xcb queues requests on the client's side; the flush sends them off before the wait
        // begins.
        xcb_flush(connection);
        const bool takenOn = QTest::qWaitFor([&] { return isClient(connection, root, probe); },
                                             ProbeMilliseconds);
        xcb_destroy_window(connection, probe);
        xcb_flush(connection);
        // Success also requires that the probe has left the client list, so that a test does not
        // start with a dying window still counted among the managed ones.
        return takenOn
                && QTest::qWaitFor([&] { return !isClient(connection, root, probe); },
                                   SoonMilliseconds);
    };
    // waitUntil() checks its time limit between calls of probed, so an attempt under way can run
    // past it.
    return waitUntil(probed, m_openbox, QStringLiteral("openbox's start"));
}

WindowManager::~WindowManager()
{
    // stop() returns at once for a process that is not running, which covers a manager made
    // without picom and a constructor that gave up early.
    stop(m_picom);
    stop(m_openbox);
}

bool WindowManager::start(QProcess &process, const QString &program, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display.name());
    // Whatever they look up or leave behind stays in the object's own folder.
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path());
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier(dieWithTestProcess);
    process.start(program, arguments);
    // True means that the program was launched, not that it serves the display yet; the
    // constructor follows up with waitUntil() for that.
    if (process.waitForStarted(SoonMilliseconds))
        return true;
    m_error = program + QStringLiteral(" did not start: ") + process.errorString();
    return false;
}

bool WindowManager::waitUntil(const std::function<bool()> &condition, QProcess &process,
                              const QString &what)
{
    // The wait also ends when the process does, so a crash at startup is reported at once instead
    // of after the full time limit. qWaitFor() processes events between its checks, which is how
    // QProcess notices that its child has ended.
    const bool done = QTest::qWaitFor(
            [&] { return condition() || process.state() != QProcess::Running; }, SoonMilliseconds);
    // The state is checked again because done is also true when the process ended. A condition met
    // by a program that has since died counts as a failure, reported as "ended" rather than "did
    // not come up".
    if (done && process.state() == QProcess::Running)
        return true;
    m_error = what
            + (process.state() == QProcess::Running ? QStringLiteral(" did not come up: ")
                                                    : QStringLiteral(" ended: "))
            + QString::fromLocal8Bit(process.readAllStandardError());
    return false;
}

void WindowManager::stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished();
}

bool WindowManager::makeFullScreenAbove(xcb_window_t window)
{
    // A request about a window that the window manager has not taken on yet is dropped, and a
    // window just mapped may still be waiting for it.
    xcb_connection_t *connection = m_display.connection();
    const auto managed = [&] { return isClient(connection, m_display.root(), window); };
    if (!waitUntil(managed, m_openbox, QStringLiteral("the window's management")))
        return false;
    QProcess wmctrl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display.name());
    wmctrl.setProcessEnvironment(environment);
    wmctrl.setChildProcessModifier(dieWithTestProcess);
    // With -i, wmctrl takes the window by its number instead of searching the titles.
    wmctrl.start(QStringLiteral(WMCTRL_PROGRAM),
                 {QStringLiteral("-i"), QStringLiteral("-r"), QString::number(window),
                  QStringLiteral("-b"), QStringLiteral("add,fullscreen,above")});
    if (!wmctrl.waitForFinished(SoonMilliseconds) || wmctrl.exitCode() != 0) {
        m_error = QStringLiteral("wmctrl failed: ")
                + QString::fromLocal8Bit(wmctrl.readAllStandardError());
        return false;
    }
    // Looked up after wmctrl has run, since existingAtom() finds only names that some program has
    // already used, and the request just sent names both states.
    const auto fullScreen = existingAtom(connection, "_NET_WM_STATE_FULLSCREEN");
    const auto above = existingAtom(connection, "_NET_WM_STATE_ABOVE");
    if (!fullScreen || !above)
        return false;
    // wmctrl exits once it has sent its request, so its status says nothing about the result. The
    // window manager writes the states it has applied to the window's own property, and that is
    // what ends the wait.
    return waitUntil(
            [&] {
                const auto state = property32(connection, window, "_NET_WM_STATE");
                return state && state->contains(*fullScreen) && state->contains(*above);
            },
            m_openbox, QStringLiteral("the full-screen state"));
}
