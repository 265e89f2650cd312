/*
 * Runs a KWin with two virtual outputs on a session bus of its own, as the user that TestUser
 * finds, and lets tests look at it and start clients in it. The constructor goes through fixed
 * steps, each needing the one before: user, directories, bus, KWin, then the second output's
 * scale. Outputs, screenshots and bus calls are not handled in this process; short-lived helper
 * programs run inside the session and their output or exit code is read. The runtime directory,
 * the socket name and the bus address tie KWin, helpers and clients together.
 */
#include "kwin_session.h"

#include "session_process.h"

#include "child_process.h"
#include "deadlines.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTest>

#include <unistd.h>

namespace {

// How long a process may take to end after terminate() before it is killed.
constexpr int StopMilliseconds = 5000;
const QString Socket = QStringLiteral("wayland-0");

} // namespace

KWinSession::KWinSession()
    : KWinSession(Options())
{ }

// m_ready is set only after the last step; a step that fails returns early and leaves its reason
// in m_error.
KWinSession::KWinSession(const Options &options)
    // The other user must reach these, and $TMPDIR may be private.
    : m_home(QStringLiteral("/tmp/velmora-kwin-XXXXXX"))
{
    m_user = TestUser::find(&m_error);
    // Without its helpers, KWin would seem to have no outputs.
    if (!m_user || m_user->reachable(QStringLiteral(VELMORA_KWIN_OUTPUTS), &m_error).isEmpty()
        || !makeHome() || !startBus() || !startKWin(options))
        return;
    // Needs a running KWin, as the scale is set and read back through a helper that connects to
    // it.
    if (options.secondScale != 1 && !setScale(QStringLiteral("Virtual-1"), options.secondScale)) {
        m_error = QStringLiteral("the second output's scale did not take: ") + log();
        return;
    }
    m_ready = true;
}

KWinSession::~KWinSession()
{
    // KWin goes first, because it is a client of the bus.
    for (QProcess *process : {&m_kwin, &m_bus}) {
        // Also skips processes that were never started because the constructor gave up early.
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(StopMilliseconds)) {
            process->kill();
            process->waitForFinished();
        }
    }
}

bool KWinSession::makeHome()
{
    // Set in advance so that each early return below carries it; cleared again on success.
    m_error = QStringLiteral("cannot make KWin's directories");
    const QString runtime = sessionRuntimeDirectory();
    // /usr/bin/kwin_wayland carries a file capability (cap_sys_resource), which a container may
    // refuse to exec; a copy has none and runs the same.
    const QString copy = m_home.filePath(QStringLiteral("kwin_wayland"));
    if (!m_home.isValid() || !QDir().mkdir(runtime)
        || !QFile::copy(QStringLiteral(KWIN_PROGRAM), copy))
        return false;
    // libwayland and Qt want the runtime directory private to its user.
    if (!QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    // Handed over last: once these belong to the session's user, this process may no longer be
    // able to fill them or change their permissions.
    for (const QString &path : {m_home.path(), runtime, copy}) {
        if (!m_user->take(path))
            return false;
    }
    m_error.clear();
    return true;
}

// Starts empty instead of from the system's environment, so that the display and bus of whoever
// runs the tests do not leak into the session.
QProcessEnvironment KWinSession::sessionEnvironment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), sessionRuntimeDirectory());
    // The bus itself is started with this environment, before it has an address.
    if (!m_busAddress.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    return environment;
}

bool KWinSession::startBus()
{
    m_bus.setProcessEnvironment(sessionEnvironment());
    runAsSessionUser(m_bus, m_user);
    // The :: picks the free function over this method. A failure becomes an empty address, which
    // the return below reports as false.
    m_busAddress = ::startBus(m_bus, {QStringLiteral("--session")}, &m_error).value_or(QString());
    return !m_busAddress.isEmpty();
}

bool KWinSession::startKWin(const Options &options)
{
    QProcessEnvironment environment = sessionEnvironment();
    // OpenGL on llvmpipe: ScreenShot2 needs it. Two of llvmpipe's threads, not one per core,
    // so that KWin leaves the machine to the tests that run beside it.
    environment.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("O2"));
    environment.insert(QStringLiteral("LP_NUM_THREADS"), QStringLiteral("2"));
    // The tests' fake input and screenshots, which KWin otherwise gives only to Plasma's own
    // programs.
    environment.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    m_kwin.setProcessEnvironment(environment);
    // Both streams go into one, so that log() gets KWin's errors as well.
    m_kwin.setProcessChannelMode(QProcess::MergedChannels);
    runAsSessionUser(m_kwin, m_user);
    QStringList arguments {QStringLiteral("--socket"),
                           Socket,
                           QStringLiteral("--virtual"),
                           QStringLiteral("--output-count"),
                           QStringLiteral("2"),
                           QStringLiteral("--width"),
                           QString::number(options.outputSize.width()),
                           QStringLiteral("--height"),
                           QString::number(options.outputSize.height()),
                           QStringLiteral("--no-global-shortcuts"),
                           QStringLiteral("--no-kactivities")};
    if (!options.screenLocker)
        arguments << QStringLiteral("--no-lockscreen");
    m_kwin.start(m_home.filePath(QStringLiteral("kwin_wayland")), arguments);
    if (!m_kwin.waitForStarted()) {
        m_error = QStringLiteral("KWin did not start: ") + m_kwin.errorString();
        return false;
    }
    // Up once its socket answers and it shows both outputs, and its screenshots work.
    const bool up = QTest::qWaitFor(
            [&] {
                // A KWin that has died ends the wait too, so the failure shows at once and not
                // after SoonMilliseconds; the state is therefore checked again below. The socket's
                // file is tested first because the other two conditions start helper processes.
                return m_kwin.state() != QProcess::Running
                        || (QFile::exists(QDir(sessionRuntimeDirectory()).filePath(Socket))
                            && outputs().size() == 2 && !screenshot().isNull());
            },
            SoonMilliseconds);
    if (!up || m_kwin.state() != QProcess::Running) {
        m_error = QStringLiteral("KWin did not come up: ") + log();
        return false;
    }
    return true;
}

QString KWinSession::sessionRuntimeDirectory() const
{
    return m_home.filePath(QStringLiteral("run"));
}

QProcessEnvironment KWinSession::programEnvironment() const
{
    QProcessEnvironment environment = sessionOnSocket(Socket);
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    return environment;
}

QProcessEnvironment KWinSession::clientEnvironment() const
{
    QProcessEnvironment environment = sessionEnvironment();
    // Only a name: libwayland looks it up in XDG_RUNTIME_DIR, which sessionEnvironment() has set.
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), Socket);
    return environment;
}

// Has to be called before the process starts, since both settings take effect at its start.
void KWinSession::prepareClient(QProcess &process) const
{
    process.setProcessEnvironment(clientEnvironment());
    runAsSessionUser(process, m_user);
}

QString KWinSession::clientProgram(const QString &program) const
{
    QString error;
    // An empty path means that the session's user cannot reach the program; the reason is only
    // logged, and starting the empty path then fails.
    const QString path = m_user ? m_user->reachable(program, &error) : program;
    if (path.isEmpty())
        qWarning("%s", qPrintable(error));
    return path;
}

// As the session's user, since its bus lets no other in.
std::optional<QByteArray> KWinSession::runHelper(const QString &program,
                                                 const QStringList &arguments) const
{
    QProcess helper;
    prepareClient(helper);
    helper.start(clientProgram(program), arguments);
    // No start, a timeout, a crash and a nonzero exit code all give nullopt. A helper that is
    // still running is killed when the QProcess is destroyed.
    if (!helper.waitForFinished(SoonMilliseconds) || helper.exitStatus() != QProcess::NormalExit
        || helper.exitCode() != 0)
        return std::nullopt;
    return helper.readAllStandardOutput();
}

// Expects lines of six fields parted by single spaces: name, x, y, width, height, scale.
QList<Desktop::Output> KWinSession::parseOutputs(const QByteArray &listing) const
{
    QList<Output> found;
    for (const QByteArray &line : listing.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // This drops the empty piece after the last newline as well.
        if (fields.size() != 6)
            continue;
        const double scale = fields[5].toDouble();
        // The size is listed in pixels but the position is used as it stands. For example,
        // "Virtual-1 1280 0 1280 800 2" gives a place of 640 x 400 at (1280, 0).
        const QSize logical(qRound(fields[3].toInt() / scale), qRound(fields[4].toInt() / scale));
        found.append({QString::fromLatin1(fields[0]),
                      QRect(QPoint(fields[1].toInt(), fields[2].toInt()), logical), scale});
    }
    // Sorted by name, so that the order does not depend on the helper's listing.
    std::sort(found.begin(), found.end(),
              [](const Output &a, const Output &b) { return a.name < b.name; });
    return found;
}

QList<Desktop::Output> KWinSession::outputs() const
{
    const auto listing = runHelper(QStringLiteral(VELMORA_KWIN_OUTPUTS), {});
    // A failed helper looks like no outputs, so code that polls this simply tries again.
    return listing ? parseOutputs(*listing) : QList<Output>();
}

QRect KWinSession::layout() const
{
    // A null rectangle adds nothing to a union, so the first output sets the bounds.
    QRect all;
    for (const Output &output : outputs())
        all |= output.place;
    return all;
}

bool KWinSession::setScale(const QString &name, double scale)
{
    if (!runHelper(QStringLiteral(VELMORA_KWIN_OUTPUTS), {name, QString::number(scale)}))
        return false;
    // The helper's success alone is not taken as proof; the outputs are listed anew until the
    // named one reports the scale.
    return QTest::qWaitFor(
            [&] {
                const auto now = outputs();
                return std::any_of(now.begin(), now.end(), [&](const Output &output) {
                    return output.name == name && qFuzzyCompare(output.scale, scale);
                });
            },
            SoonMilliseconds);
}

QSize KWinSession::pictureSize() const
{
    return layout().size();
}

QImage KWinSession::shot(const QStringList &arguments) const
{
    const auto picture = runHelper(QStringLiteral(VELMORA_KWIN_SHOT), arguments);
    if (!picture)
        return {};
    // Data that cannot be read as PPM gives a null image, the same as a failed helper.
    return QImage::fromData(*picture, "PPM").convertToFormat(QImage::Format_RGB32);
}

// Each output from its own pixels, brought to its logical size by whole pixels: KWin's own shot
// of the layout blends a scaled output's pixels into colours that no output shows.
QImage KWinSession::layoutShot(bool withCursor) const
{
    const QList<Output> all = outputs();
    QRect bounds;
    for (const Output &output : all)
        bounds |= output.place;
    QImage picture(bounds.size(), QImage::Format_RGB32);
    // A new QImage has undefined contents; black also fills any gap between the outputs.
    picture.fill(Qt::black);
    QPainter painter(&picture);
    for (const Output &output : all) {
        QStringList arguments {output.name};
        if (withCursor)
            arguments << QStringLiteral("--cursor");
        const QImage own = shot(arguments);
        // One missing output voids the whole picture, so that a black area is never mistaken for
        // what it showed.
        if (own.isNull())
            return {};
        // Shifted by the corner of the bounds, as the layout need not begin at the origin: with
        // bounds from x = 100, an output at x = 1380 is drawn at 1280.
        painter.drawImage(
                output.place.topLeft() - bounds.topLeft(),
                own.scaled(output.place.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    return picture;
}

QImage KWinSession::screenshot() const
{
    return layoutShot(false);
}

QImage KWinSession::screenshotWithCursor() const
{
    return layoutShot(true);
}

// Keeps the output's own pixels, so at a scale other than 1 the size differs from its place in the
// layout.
QImage KWinSession::outputScreenshot(const QString &name) const
{
    return shot({name});
}

bool KWinSession::callSessionBus(const QString &service, const QString &path,
                                 const QString &method) const
{
    // With --print-reply dbus-send waits for the answer, so an error reply ends it with a nonzero
    // code and this returns false.
    return runHelper(QStringLiteral(DBUS_SEND_PROGRAM),
                     {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                      QStringLiteral("--dest=") + service, path, method})
            .has_value();
}

void KWinSession::kill()
{
    m_kwin.kill();
    // Waits until KWin is really gone, so a caller sees it dead on return and the destructor skips
    // it.
    m_kwin.waitForFinished();
}

QString KWinSession::log()
{
    // readAll() empties the process's buffer, so the bytes are gathered in m_log and each call
    // returns the log from the start. Decoding the whole of it also keeps a character split
    // between two reads intact.
    m_log += m_kwin.readAll();
    return QString::fromLocal8Bit(m_log);
}
