/*
 * Brings up weston inside a private X display, wholly in the constructor: configuration, process,
 * socket, then the second output's window moved into place. That move makes X coordinates equal
 * layout coordinates, which the screenshot relies on when it copies each output's rectangle from
 * the X root. A step that fails leaves m_ready false and a reason in m_error, and the destructor
 * still ends a weston that was started.
 */
#include "weston_session.h"

#include "child_process.h"
#include "deadlines.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

constexpr int StopMilliseconds = 5000;
// The name can be fixed because each session has a runtime directory of its own, so two sessions
// do not meet on it.
const QString Socket = QStringLiteral("wayland-weston");

} // namespace

// The X screen is as wide as both outputs together and as high as the taller. The default 800x600
// and 640x480 give a screen of 1440x600, with the second output at (800, 0).
WestonSession::WestonSession(QSize first, QSize second)
    : m_display({first.width() + second.width(), qMax(first.height(), second.height())})
    , m_outputs {QRect(QPoint(0, 0), first), QRect(QPoint(first.width(), 0), second)}
{
    if (!m_display.isReady()) {
        m_error = QStringLiteral("no X server: ") + m_display.errorString();
        return;
    }
    const QString runtime = sessionRuntimeDirectory();
    QFile configuration(m_home.filePath(QStringLiteral("weston.ini")));
    // No panel, and a blue background, which shows where nothing covers it.
    const QByteArray text = QStringLiteral("[shell]\npanel-position=none\n"
                                           "background-color=0xff336699\n"
                                           "[output]\nname=X1\nmode=%1x%2\n"
                                           "[output]\nname=X2\nmode=%3x%4\n")
                                    .arg(first.width())
                                    .arg(first.height())
                                    .arg(second.width())
                                    .arg(second.height())
                                    .toLatin1();
    if (!m_home.isValid() || !QDir().mkdir(runtime)
        || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || !configuration.open(QIODevice::WriteOnly) || configuration.write(text) != text.size()) {
        m_error = QStringLiteral("cannot make weston's directories");
        return;
    }
    configuration.close();
    // Starts from the test's own environment, but without its WAYLAND_DISPLAY and with DISPLAY set
    // to the private server, so that weston's windows open there and not on the desktop the test
    // runs from.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), m_display.name());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    m_weston.setProcessEnvironment(environment);
    m_weston.setProcessChannelMode(QProcess::MergedChannels);
    // The modifier runs in the child before weston is executed, so it must be set before start().
    m_weston.setChildProcessModifier(dieWithTestProcess);
    m_weston.start(QStringLiteral(WESTON_PROGRAM),
                   {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--use-pixman"),
                    QStringLiteral("--output-count=2"), QStringLiteral("--socket=") + Socket,
                    QStringLiteral("--config=") + configuration.fileName()});
    // The wait ends on the socket or on weston's exit, so a weston that fails at once does not
    // cost the whole time. Which of the two it was is settled by the state check below.
    const bool up = m_weston.waitForStarted()
            && QTest::qWaitFor(
                            [&] {
                                return m_weston.state() != QProcess::Running
                                        || QFile::exists(QDir(runtime).filePath(Socket));
                            },
                            SoonMilliseconds);
    if (!up || m_weston.state() != QProcess::Running || !placeSecondOutput()) {
        // A timeout of zero, so this does not block on a weston that still runs, as when just the
        // second output could not be placed.
        m_weston.waitForFinished(0);
        m_error = QStringLiteral("weston did not come up: ") + m_weston.errorString() + u' '
                + log();
        return;
    }
    m_ready = true;
}

WestonSession::~WestonSession()
{
    if (m_weston.state() == QProcess::NotRunning)
        return;
    m_weston.terminate();
    if (!m_weston.waitForFinished(StopMilliseconds)) {
        m_weston.kill();
        m_weston.waitForFinished();
    }
}

// X puts both output windows at the origin; weston lays the second out right of the first, and
// takes the pointer's place in a window as the place on its output.
bool WestonSession::placeSecondOutput()
{
    QString window;
    // The socket can be there before the windows are, so the window list is read again until the
    // title turns up; a failed xwininfo counts as not yet.
    const bool mapped = QTest::qWaitFor(
            [&] {
                QByteArray tree;
                if (!m_display.runClient(QStringLiteral("xwininfo"),
                                         {QStringLiteral("-root"), QStringLiteral("-children")},
                                         &tree))
                    return false;
                for (const QByteArray &line : tree.split('\n')) {
                    // A line of xwininfo's list begins with the window's id, then the quoted
                    // title. The first word after trimming is thus the id that xdotool takes.
                    if (line.contains("\"Weston Compositor - X2\""))
                        window = QString::fromLatin1(line.trimmed().split(' ').first());
                }
                return !window.isEmpty();
            },
            SoonMilliseconds);
    // With the default sizes this moves the window to 800 0. Without a window found, nothing is
    // moved and the result is false.
    return mapped
            && m_display.runClient(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowmove"), window,
                                    QString::number(m_outputs[1].x()),
                                    QString::number(m_outputs[1].y())});
}

QString WestonSession::sessionRuntimeDirectory() const
{
    return m_home.filePath(QStringLiteral("run"));
}

QProcessEnvironment WestonSession::programEnvironment() const
{
    return sessionOnSocket(Socket);
}

QProcessEnvironment WestonSession::clientEnvironment() const
{
    return clientOnSocket(Socket, sessionRuntimeDirectory());
}

QList<Desktop::Output> WestonSession::outputs() const
{
    // The names match the [output] sections of the configuration, in the same order as the
    // rectangles.
    return {{QStringLiteral("X1"), m_outputs[0]}, {QStringLiteral("X2"), m_outputs[1]}};
}

void WestonSession::kill()
{
    // Waits for the exit, so that isRunning() is false afterwards and the destructor has nothing
    // left to end.
    m_weston.kill();
    m_weston.waitForFinished();
}

QRect WestonSession::layout() const
{
    // The bounding rectangle of both, which can hold places that belong to neither: by default
    // 1440x600, with 640x120 pixels below the second output.
    return m_outputs[0] | m_outputs[1];
}

QImage WestonSession::screenshot() const
{
    const QImage root = m_display.screenshot();
    if (root.isNull())
        return {};
    // What no output shows stays out.
    QImage picture(root.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (const QRect &output : m_outputs) {
        // bottom() and right() of a QRect are the last row and column inside it, so both loops
        // include them. For the default second output, y runs from 0 to 479 and x from 800 to
        // 1439; the rows below stay black.
        for (int y = output.top(); y <= output.bottom(); ++y) {
            for (int x = output.left(); x <= output.right(); ++x)
                picture.setPixel(x, y, root.pixel(x, y));
        }
    }
    return picture.copy(layout());
}

QString WestonSession::log()
{
    // Keeps what was read before, as reading takes it out of the process's buffer. With the
    // channels merged, this holds weston's error output too.
    m_log += m_weston.readAll();
    return QString::fromLocal8Bit(m_log);
}
