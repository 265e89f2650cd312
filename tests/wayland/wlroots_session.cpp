/*
 * Runs a compositor as a child process in a temporary home and learns its socket's name by
 * watching the runtime directory there. A derived class sets m_user, calls makeDirectories() and
 * then start(), which fills m_socket. The environments for programs and clients, and the
 * screenshots taken through grim, are built from that name, so they are of use once start() has
 * succeeded. A failed step returns false and leaves its reason in m_error.
 */
#include "wlroots_session.h"

#include "deadlines.h"
#include "session_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace {

constexpr int PollMilliseconds = 10;
constexpr int StopMilliseconds = 5000;

} // namespace

WlrootsSession::WlrootsSession(const QString &name)
    : m_name(name)
    // The other user must reach these, and $TMPDIR may be private.
    , m_home(QStringLiteral("/tmp/velmora-%1-XXXXXX").arg(name))
{ }

// Ends the compositor before the members are destroyed, so that it is not still using the home
// when QTemporaryDir removes it. It has five seconds to leave by itself before it is killed.
WlrootsSession::~WlrootsSession()
{
    if (m_compositor.state() != QProcess::NotRunning) {
        m_compositor.terminate();
        if (!m_compositor.waitForFinished(StopMilliseconds)) {
            m_compositor.kill();
            m_compositor.waitForFinished();
        }
    }
}

bool WlrootsSession::makeDirectories(const QString &configurationName,
                                     const QByteArray &configuration)
{
    // Set first, so that every early return below carries it; success clears it at the end.
    m_error = QStringLiteral("cannot make %1's directories").arg(m_name);
    const QString runtime = sessionRuntimeDirectory();
    QFile file(m_home.filePath(configurationName));
    if (!m_home.isValid() || !QDir().mkdir(runtime) || !file.open(QIODevice::WriteOnly)
        || file.write(configuration) != configuration.size())
        return false;
    file.close();
    // libwayland and Qt want the runtime directory private to its user.
    if (!QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    // Handed over last, once the directory is made and the file is written and closed. m_user must
    // hold a value by now.
    for (const QString &path : {m_home.path(), runtime, file.fileName()}) {
        if (!m_user->take(path))
            return false;
    }
    m_error.clear();
    return true;
}

QProcessEnvironment WlrootsSession::sessionEnvironment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), sessionRuntimeDirectory());
    return environment;
}

bool WlrootsSession::start(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &backend)
{
    QProcessEnvironment environment = sessionEnvironment();
    // A backend value replaces one of the same name from sessionEnvironment(); the two WLR_ values
    // inserted after it win over the backend's.
    for (const QString &name : backend.keys())
        environment.insert(name, backend.value(name));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    m_compositor.setProcessEnvironment(environment);
    m_compositor.setProcessChannelMode(QProcess::MergedChannels);
    runAsSessionUser(m_compositor, m_user);
    m_compositor.start(program, arguments);
    if (!m_compositor.waitForStarted()) {
        m_error = m_name + QStringLiteral(" did not start: ") + m_compositor.errorString();
        return false;
    }
    // The sockets are in the runtime directory, which is the test's alone.
    const QDir runtime(sessionRuntimeDirectory());
    const QDeadlineTimer deadline(SoonMilliseconds);
    // cameUp() is not asked before a socket has been named, and is then asked again on each pass
    // until it agrees. This condition comes before the deadline, so a socket found on the last
    // pass still counts. A compositor that exits ends the wait early.
    while (m_socket.isEmpty() || !cameUp(runtime)) {
        if (deadline.hasExpired() || m_compositor.state() != QProcess::Running) {
            m_error = m_name + QStringLiteral(" did not come up: ") + log();
            return false;
        }
        QThread::msleep(PollMilliseconds);
        // QDir lists sockets under System, not under Files. m_socket keeps the bare name, such as
        // wayland-1; of several, the last one listed stays.
        for (const QString &socket :
             runtime.entryList({QStringLiteral("wayland-*")}, QDir::System)) {
            if (!socket.endsWith(QStringLiteral(".lock")))
                m_socket = socket;
        }
    }
    return true;
}

QString WlrootsSession::sessionRuntimeDirectory() const
{
    return m_home.filePath(QStringLiteral("run"));
}

QProcessEnvironment WlrootsSession::programEnvironment() const
{
    return sessionOnSocket(m_socket);
}

QProcessEnvironment WlrootsSession::clientEnvironment() const
{
    return clientOnSocket(m_socket, sessionRuntimeDirectory());
}

QImage WlrootsSession::grim(const QStringList &arguments) const
{
    QProcess grim;
    grim.setProcessEnvironment(clientEnvironment());
    runAsSessionUser(grim, std::nullopt);
    // PPM, which costs grim next to nothing to write.
    grim.start(QStringLiteral(GRIM_PROGRAM),
               arguments
                       + QStringList {QStringLiteral("-t"), QStringLiteral("ppm"),
                                      QStringLiteral("-")});
    // waitForFinished() is also false when grim could not be started. The exit code means
    // something only after a normal exit, hence the order. Each failure gives a null image.
    if (!grim.waitForFinished(SoonMilliseconds) || grim.exitStatus() != QProcess::NormalExit
        || grim.exitCode() != 0)
        return {};
    return QImage::fromData(grim.readAllStandardOutput(), "PPM")
            .convertToFormat(QImage::Format_RGB32);
}

QImage WlrootsSession::screenshot() const
{
    return grim({});
}

QImage WlrootsSession::screenshotWithCursor() const
{
    return grim({QStringLiteral("-c")});
}

void WlrootsSession::kill()
{
    m_compositor.kill();
    m_compositor.waitForFinished();
}

QString WlrootsSession::log()
{
    // readAll() empties the process's buffer, so its result is added to m_log and a later call
    // still returns the whole text.
    m_log += m_compositor.readAll();
    return QString::fromLocal8Bit(m_log);
}
