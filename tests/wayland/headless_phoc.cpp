#include "headless_phoc.h"

#include "deadlines.h"
#include "session_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

constexpr int PollMilliseconds = 10;
constexpr int StopMilliseconds = 5000;

} // namespace

HeadlessPhoc::HeadlessPhoc(QSize output)
    : m_output(output)
    // The other user must reach these, and $TMPDIR may be private.
    , m_home(QStringLiteral("/tmp/velmora-phoc-XXXXXX"))
{
    m_user = TestUser::find(&m_error);
    if (!m_user) {
        m_error = QStringLiteral("phoc runs as the test user, and ") + m_error;
        return;
    }
    if (!makeDirectories() || !start())
        return;
    // The configuration's mode taken: grim's picture is of that size.
    m_ready = screenshot().size() == m_output;
    if (!m_ready)
        m_error = QStringLiteral("phoc's output did not come up at %1x%2: ")
                          .arg(m_output.width())
                          .arg(m_output.height())
                + log();
}

HeadlessPhoc::~HeadlessPhoc()
{
    if (m_phoc.state() != QProcess::NotRunning) {
        m_phoc.terminate();
        if (!m_phoc.waitForFinished(StopMilliseconds)) {
            m_phoc.kill();
            m_phoc.waitForFinished();
        }
    }
}

bool HeadlessPhoc::makeDirectories()
{
    m_error = QStringLiteral("cannot make phoc's directories");
    const QString runtime = sessionRuntimeDirectory();
    const QByteArray configuration = QStringLiteral("[core]\nxwayland=false\n\n"
                                                    "[output:HEADLESS-1]\nmode=%1x%2\n")
                                             .arg(m_output.width())
                                             .arg(m_output.height())
                                             .toLatin1();
    QFile file(m_home.filePath(QStringLiteral("phoc.ini")));
    if (!m_home.isValid() || !QDir().mkdir(runtime) || !file.open(QIODevice::WriteOnly)
        || file.write(configuration) != configuration.size())
        return false;
    file.close();
    // libwayland wants the runtime directory private to its user.
    if (!QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    for (const QString &path : {m_home.path(), runtime, file.fileName()}) {
        if (!m_user->take(path))
            return false;
    }
    m_error.clear();
    return true;
}

bool HeadlessPhoc::start()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), sessionRuntimeDirectory());
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    m_phoc.setProcessEnvironment(environment);
    m_phoc.setProcessChannelMode(QProcess::MergedChannels);
    runAsSessionUser(m_phoc, m_user);
    m_phoc.start(QStringLiteral(PHOC_PROGRAM),
                 {QStringLiteral("-C"), m_home.filePath(QStringLiteral("phoc.ini"))});
    if (!m_phoc.waitForStarted()) {
        m_error = QStringLiteral("phoc did not start: ") + m_phoc.errorString();
        return false;
    }
    // The socket is in the runtime directory, which is the test's alone.
    const QDir runtime(sessionRuntimeDirectory());
    const QDeadlineTimer deadline(SoonMilliseconds);
    while (m_socket.isEmpty()) {
        if (deadline.hasExpired() || m_phoc.state() != QProcess::Running) {
            m_error = QStringLiteral("phoc did not come up: ") + log();
            return false;
        }
        QThread::msleep(PollMilliseconds);
        for (const QString &socket :
             runtime.entryList({QStringLiteral("wayland-*")}, QDir::System)) {
            if (!socket.endsWith(QStringLiteral(".lock")))
                m_socket = socket;
        }
    }
    return true;
}

QString HeadlessPhoc::sessionRuntimeDirectory() const
{
    return m_home.filePath(QStringLiteral("run"));
}

QProcessEnvironment HeadlessPhoc::programEnvironment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    return environment;
}

QProcessEnvironment HeadlessPhoc::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), sessionRuntimeDirectory());
    return environment;
}

QImage HeadlessPhoc::grim(const QStringList &arguments) const
{
    QProcess grim;
    grim.setProcessEnvironment(clientEnvironment());
    runAsSessionUser(grim, std::nullopt);
    grim.start(QStringLiteral(GRIM_PROGRAM),
               arguments
                       + QStringList {QStringLiteral("-t"), QStringLiteral("ppm"),
                                      QStringLiteral("-")});
    if (!grim.waitForFinished(SoonMilliseconds) || grim.exitStatus() != QProcess::NormalExit
        || grim.exitCode() != 0)
        return {};
    return QImage::fromData(grim.readAllStandardOutput(), "PPM")
            .convertToFormat(QImage::Format_RGB32);
}

QList<Desktop::Output> HeadlessPhoc::outputs() const
{
    return {{QStringLiteral("HEADLESS-1"), layout(), 1}};
}

void HeadlessPhoc::kill()
{
    m_phoc.kill();
    m_phoc.waitForFinished();
}

QImage HeadlessPhoc::screenshot() const
{
    return grim({});
}

QImage HeadlessPhoc::screenshotWithCursor() const
{
    return grim({QStringLiteral("-c")});
}

QString HeadlessPhoc::log()
{
    m_log += m_phoc.readAll();
    return QString::fromLocal8Bit(m_log);
}
