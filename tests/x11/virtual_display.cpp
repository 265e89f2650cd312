/*
 * Starts an X server that picks its own display number, connects to it over XCB, and keeps that
 * connection for the root window lookup, the resource database and screenshots. The constructor
 * works in a fixed order: start the process, read the number from its standard output, build the
 * display name, connect. A failure at one of these steps stores a message and returns with the
 * connection still null. Teardown runs the other way, closing the connection before the server is
 * killed.
 */
#include "virtual_display.h"

#include "child_process.h"
#include "deadlines.h"
#include "screen_shot.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QPoint>

#include <csignal>
#include <cstdlib>

namespace {

// Applies first to the process start and then, counted afresh, to the display number, so the
// constructor can wait 40 seconds in those two steps together.
constexpr int StartMilliseconds = 20000;

} // namespace

VirtualDisplay::VirtualDisplay(QSize size, QSize secondScreen, int depth)
    : m_size(size)
{
    const auto screen = [depth](QSize of) {
        return QStringLiteral("%1x%2x%3").arg(of.width()).arg(of.height()).arg(depth);
    };
    // A default-constructed QSize is -1 by -1 and so not valid, which is how the default argument
    // means a single screen. With the default size and depth, screen 0 becomes "800x600x24".
    QStringList screens {QStringLiteral("-screen"), QStringLiteral("0"), screen(size)};
    if (secondScreen.isValid())
        screens += {QStringLiteral("-screen"), QStringLiteral("1"), screen(secondScreen)};
    // The server writes the number it chose to descriptor 1. The bare root window is a black
    // and white weave (-retro), so that any part of the screen a program leaves uncovered
    // shows in screenshots.
    m_server.setChildProcessModifier(dieWithTestProcess);
    m_server.start(QStringLiteral(XVFB_PROGRAM),
                   QStringList {QStringLiteral("-displayfd"), QStringLiteral("1")} + screens
                           + QStringList {QStringLiteral("-noreset"), QStringLiteral("-retro"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(StartMilliseconds)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    // The number may arrive in pieces, so the loop waits for a whole line. It also ends when the
    // server exits or the time runs out, and then the empty number below is the sign of failure.
    const QDeadlineTimer deadline(StartMilliseconds);
    while (!m_server.canReadLine() && m_server.state() == QProcess::Running
           && m_server.waitForReadyRead(int(deadline.remainingTime()))) { }
    const QByteArray number = m_server.readLine().trimmed();
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb did not report a display number: ")
                + QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    m_name = u':' + QString::fromLatin1(number);
    // xcb_connect() returns an object even when it fails, and that object must still be
    // disconnected. The member is set only after the check, so that a non-null m_connection means
    // a connection that was established.
    xcb_connection_t *connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        m_error = QStringLiteral("cannot connect to ") + m_name;
        return;
    }
    m_connection = connection;
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    if (m_server.state() != QProcess::NotRunning) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

QList<Desktop::Output> VirtualDisplay::outputs() const
{
    return {{m_name, QRect(QPoint(0, 0), m_size)}};
}

// The pointer is cleared so that isReady() turns false and the destructor does not disconnect a
// second time.
void VirtualDisplay::kill()
{
    if (m_connection) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
    m_server.kill();
    m_server.waitForFinished();
}

bool VirtualDisplay::pauseServer(bool paused)
{
    // The pid is 0 when no server runs, and ::kill() with pid 0 would signal the test's own
    // process group, hence the test for a positive one.
    const qint64 pid = m_server.processId();
    return pid > 0 && ::kill(pid_t(pid), paused ? SIGSTOP : SIGCONT) == 0;
}

xcb_window_t VirtualDisplay::root(int screen) const
{
    // Needs an open connection. `rem` counts the screens left, the current one included: with two
    // screens, number 1 steps once and leaves one, while number 2 leaves none and gives XCB_NONE.
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (; screen > 0 && roots.rem; --screen)
        xcb_screen_next(&roots);
    return roots.rem ? roots.data->root : XCB_NONE;
}

QProcessEnvironment VirtualDisplay::programEnvironment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

bool VirtualDisplay::setResources(const QByteArray &resources)
{
    // As xrdb leaves them: the RESOURCE_MANAGER property of the first screen's root.
    const xcb_void_cookie_t written = xcb_change_property_checked(
            m_connection, XCB_PROP_MODE_REPLACE, root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING,
            8, std::uint32_t(resources.size()), resources.constData());
    // Waits until the server has handled the request, so a program started after this returns
    // finds the new resources.
    xcb_generic_error_t *error = xcb_request_check(m_connection, written);
    std::free(error);
    return !error;
}

bool VirtualDisplay::runClient(const QString &program, const QStringList &arguments,
                               QByteArray *output) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier(dieWithTestProcess);
    process.start(program, arguments);
    // False also when the program could not be started or ran out of time; one still running is
    // killed as `process` goes out of scope. The output is handed over even then, with whatever
    // was written.
    const bool ended = process.waitForFinished(SoonMilliseconds) && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return ended;
}

QImage VirtualDisplay::screenshot() const
{
    return grabWindow(m_connection, root());
}
