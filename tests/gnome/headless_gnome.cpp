#include "headless_gnome.h"

#include "session_process.h"

#include "child_process.h"
#include "deadlines.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int StopMilliseconds = 5000;
// A shell on a loaded machine takes some seconds to come up; one that has not answered by then
// hangs.
constexpr int StartMilliseconds = 30000;
constexpr int StartAnswerMilliseconds = 5000;

const QString SocketName = QStringLiteral("wayland-0");
const QString ShellName = QStringLiteral("org.gnome.Shell");
const QString ShellPath = QStringLiteral("/org/gnome/Shell");
const QString ShieldName = QStringLiteral("org.gnome.Shell.ScreenShield");
const QString ScreenSaverName = QStringLiteral("org.gnome.ScreenSaver");
constexpr int LogTail = 1500;

// Any user may connect: the test process runs as root, the session as the test's user.
QByteArray busConfiguration(const QString &socket, const QString &services)
{
    QByteArray text
            = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
            + QFile::encodeName(socket) + "</listen>\n";
    if (!services.isEmpty())
        text += "  <servicedir>" + QFile::encodeName(services) + "</servicedir>\n";
    return text
            + "  <policy context=\"default\">\n    <allow user=\"*\"/>\n"
              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
              "</busconfig>\n";
}

// The one service of the session's that the tests use and the shell does not hold itself: it
// forwards org.gnome.ScreenSaver to the shell. Nothing else is started on the bus's behalf.
const QByteArray ScreenSaverService
        = "[D-BUS Service]\nName=org.gnome.ScreenSaver\n"
          "Exec=/usr/bin/gjs /usr/share/gnome-shell/org.gnome.ScreenSaver\n";

// Once the shell has started, and not before (a shell still starting up may crash when asked to
// change), the desktop rather than the overview, no hot corner (a way to a place by the top left
// would open the overview) and no animations, which only make the tests wait.
const QString StartingQuery = QStringLiteral("Main.layoutManager._startingUp");
const QString SettleScript = QStringLiteral(
        "const s = new imports.gi.Gio.Settings({schema_id: 'org.gnome.desktop.interface'});"
        "s.set_boolean('enable-hot-corners', false);"
        "s.set_boolean('enable-animations', false);"
        "Main.overview.hide();");
const QString OverviewQuery = QStringLiteral("Main.overview.visible");

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

HeadlessGnome::HeadlessGnome(const QList<QSize> &monitors, Shield shield)
    // The other user must reach these, and $TMPDIR may be private.
    : m_home(QStringLiteral("/tmp/velmora-gnome-XXXXXX"))
    , m_connectionName(QStringLiteral("velmora-gnome-%1").arg(quintptr(this)))
{
    m_user = TestUser::find(&m_error);
    if (!m_user) {
        m_error = QStringLiteral("GNOME Shell runs as the test's user, and ") + m_error;
        return;
    }
    if (!makeDirectories())
        return;
    if (!startBus(m_systemBus, QStringLiteral("system.conf"), QStringLiteral("system")))
        return;
    if (shield == Shield::With && !startStandIn())
        return;
    if (!startBus(m_sessionBus, QStringLiteral("session.conf"), QStringLiteral("session")))
        return;
    QDBusConnection::connectToBus(QStringLiteral("unix:path=")
                                          + m_home.filePath(QStringLiteral("run/bus")),
                                  m_connectionName);
    if (!sessionBus().isConnected()) {
        m_error = QStringLiteral("cannot connect to the session bus: ")
                + sessionBus().lastError().message();
        return;
    }
    // Now and then, on a loaded machine, mutter 43 hangs or crashes as it starts (a null
    // pointer in its clutter library); a shell started again then comes up as the others do.
    constexpr int Attempts = 3;
    QStringList failures;
    for (int attempt = 0; attempt < Attempts && !m_ready; ++attempt) {
        if (attempt > 0) {
            failures.append(m_error);
            const qint64 shell = m_shellGroup;
            kill();
            m_log.clear();
            // A shell started while the bus still holds the dead one's names finds them taken
            // and gives up.
            if (!waitForBusToDrop(shell))
                break;
        }
        m_ready = startShell(monitors) && settle()
                && (shield == Shield::Without || waitForShield());
    }
    if (!m_ready && !failures.isEmpty())
        m_error += QStringLiteral("; the attempts before: ") + failures.join(QStringLiteral("; "));
}

HeadlessGnome::~HeadlessGnome()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
    // The shell first, so that it does not outlive its buses and complain.
    for (QProcess *process : {&m_shell, &m_standIn, &m_sessionBus, &m_systemBus}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(StopMilliseconds)) {
            process->kill();
            process->waitForFinished();
        }
    }
    killShellGroup();
}

bool HeadlessGnome::makeDirectories()
{
    m_error = QStringLiteral("cannot make GNOME Shell's directories");
    const QDir home(m_home.path());
    const QString runtime = home.filePath(QStringLiteral("run"));
    const QString services = home.filePath(QStringLiteral("services"));
    const QString shots = home.filePath(QStringLiteral("shots"));
    if (!m_home.isValid() || !home.mkdir(QStringLiteral("run"))
        || !home.mkdir(QStringLiteral("services")) || !home.mkdir(QStringLiteral("shots"))
        || !writeFile(home.filePath(QStringLiteral("system.conf")),
                      busConfiguration(home.filePath(QStringLiteral("system_bus_socket")), {}))
        || !writeFile(home.filePath(QStringLiteral("session.conf")),
                      busConfiguration(home.filePath(QStringLiteral("run/bus")), services))
        || !writeFile(QDir(services).filePath(QStringLiteral("org.gnome.ScreenSaver.service")),
                      ScreenSaverService))
        return false;
    // libwayland wants the runtime directory private to its user.
    if (!QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    // A shell run for the first time in a home tells, with a notification some seconds on, that
    // it has no lock screen; the mark that it told already keeps that from covering the saver.
    const QString data = home.filePath(QStringLiteral(".local/share/gnome-shell"));
    if (!home.mkpath(data)
        || !writeFile(QDir(data).filePath(QStringLiteral("lock-warning-shown")), {}))
        return false;
    for (const QString &path :
         {m_home.path(), runtime, shots, home.filePath(QStringLiteral(".local")),
          home.filePath(QStringLiteral(".local/share")), data}) {
        if (!m_user->take(path))
            return false;
    }
    m_error.clear();
    return true;
}

// Only what the shell and its clients need: nothing of the test's desktop, no search path
// through root's own folders.
QProcessEnvironment HeadlessGnome::sessionEnvironment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), sessionRuntimeDirectory());
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QStringLiteral("unix:path=")
                               + m_home.filePath(QStringLiteral("system_bus_socket")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + m_home.filePath(QStringLiteral("run/bus")));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    return environment;
}

void HeadlessGnome::prepareSessionProcess(QProcess &process, bool ownGroup) const
{
    runAsSessionUser(process, m_user, ownGroup);
    process.setProcessEnvironment(sessionEnvironment());
    process.setProcessChannelMode(QProcess::MergedChannels);
}

bool HeadlessGnome::startBus(QProcess &bus, const QString &configuration, const QString &name)
{
    prepareSessionProcess(bus);
    QString error;
    if (::startBus(bus, {QStringLiteral("--config-file=") + m_home.filePath(configuration)},
                   &error))
        return true;
    m_error = name + u' ' + error;
    return false;
}

bool HeadlessGnome::startStandIn()
{
    // Where the shell looks for logind; an empty folder, as on a system without seats.
    const QString seats = QStringLiteral("/run/systemd/seats");
    if (!QDir().mkpath(seats)) {
        m_error = QStringLiteral("the lock screen needs %1, which cannot be made").arg(seats);
        return false;
    }
    const QString program = m_user->reachable(QStringLiteral(VELMORA_GDM_STANDIN), &m_error);
    if (program.isEmpty())
        return false;
    prepareSessionProcess(m_standIn);
    m_standIn.start(program, {});
    const bool ready = m_standIn.waitForStarted()
            && QTest::qWaitFor([&] { return m_standIn.canReadLine(); }, SoonMilliseconds)
            && m_standIn.readLine().trimmed() == "ready";
    if (!ready)
        m_error = QStringLiteral("the display manager's stand-in did not answer: ")
                + QString::fromLocal8Bit(m_standIn.readAll());
    return ready;
}

bool HeadlessGnome::startShell(const QList<QSize> &monitors)
{
    QStringList arguments {QStringLiteral("--headless"),        QStringLiteral("--wayland"),
                           QStringLiteral("--no-x11"),          QStringLiteral("--unsafe-mode"),
                           QStringLiteral("--wayland-display"), SocketName};
    for (const QSize &monitor : monitors)
        arguments << QStringLiteral("--virtual-monitor")
                  << QStringLiteral("%1x%2").arg(monitor.width()).arg(monitor.height());
    // A shell that crashes as it starts may leave a forked copy of itself behind, hung for good
    // on a lock held at the fork, which keeps the shell's connection and so its name on the bus:
    // a shell started again would find the name taken and end.
    prepareSessionProcess(m_shell, true);
    m_shell.start(QStringLiteral(GNOME_SHELL_PROGRAM), arguments);
    if (m_shell.waitForStarted()) {
        m_shellGroup = m_shell.processId();
        return true;
    }
    m_error = QStringLiteral("GNOME Shell did not start: ") + m_shell.errorString();
    return false;
}

bool HeadlessGnome::settle()
{
    const auto answers = [&](const QString &query) {
        return QTest::qWaitFor(
                [&] {
                    const auto busy = evaluate(query, StartAnswerMilliseconds);
                    return (busy && *busy == QStringLiteral("false")) || !isRunning();
                },
                StartMilliseconds);
    };
    const bool settled = answers(StartingQuery) && isRunning() && evaluate(SettleScript)
            && answers(OverviewQuery);
    if (settled && isRunning())
        return true;
    m_error = QStringLiteral("GNOME Shell %1 (%2); the end of its log: %3")
                      .arg(isRunning() ? QStringLiteral("did not settle on its desktop")
                                       : QStringLiteral("ended"),
                           m_error, log().right(LogTail));
    return false;
}

bool HeadlessGnome::waitForBusToDrop(qint64 shell)
{
    QDBusConnectionInterface *bus = sessionBus().interface();
    QStringList held;
    const auto dropped = [&] {
        const QDBusReply<QStringList> names = bus->registeredServiceNames();
        if (!names.isValid()) {
            held = QStringList {names.error().message()};
            return false;
        }
        held.clear();
        for (const QString &name : names.value()) {
            const QDBusReply<uint> owner = bus->servicePid(name);
            if (owner.isValid() && qint64(owner.value()) == shell)
                held.append(name);
        }
        return held.isEmpty();
    };
    if (QTest::qWaitFor(dropped, StartMilliseconds))
        return true;
    m_error = QStringLiteral("the session bus kept the killed shell's names (%1)")
                      .arg(held.join(QStringLiteral(", ")));
    return false;
}

bool HeadlessGnome::waitForShield()
{
    QDBusConnectionInterface *bus = sessionBus().interface();
    // The shell takes its shield's name as it sets up its lock screen.
    if (!QTest::qWaitFor(
                [&] { return bus->isServiceRegistered(ShieldName).value() || !isRunning(); },
                StartMilliseconds)
        || !isRunning()) {
        m_error = QStringLiteral("GNOME Shell offered no lock screen; the end of its log: ")
                + log().right(LogTail);
        return false;
    }
    // org.gnome.ScreenSaver is a program of its own that the bus starts on the first call; on a
    // loaded machine that start alone can outlast a call's deadline.
    QDBusMessage start = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
    start << ScreenSaverName << 0u;
    const QDBusMessage reply = sessionBus().call(start, QDBus::Block, StartMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_error = ScreenSaverName + QStringLiteral(" did not start: ") + reply.errorMessage();
        return false;
    }
    return true;
}

QString HeadlessGnome::sessionRuntimeDirectory() const
{
    return m_home.filePath(QStringLiteral("run"));
}

QProcessEnvironment HeadlessGnome::programEnvironment() const
{
    QProcessEnvironment environment = sessionOnSocket(SocketName);
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + m_home.filePath(QStringLiteral("run/bus")));
    return environment;
}

QProcessEnvironment HeadlessGnome::clientEnvironment() const
{
    return clientOnSocket(SocketName, sessionRuntimeDirectory());
}

QDBusConnection HeadlessGnome::sessionBus() const
{
    return QDBusConnection(m_connectionName);
}

std::optional<QString> HeadlessGnome::evaluate(const QString &script, int milliseconds) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(ShellName, ShellPath, ShellName,
                                                       QStringLiteral("Eval"));
    call << script;
    const QDBusMessage reply = sessionBus().call(call, QDBus::Block, milliseconds);
    const QVariantList answer = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || answer.size() != 2) {
        m_error = QStringLiteral("Eval: ") + reply.errorMessage();
        return std::nullopt;
    }
    if (!answer[0].toBool()) {
        m_error = QStringLiteral("Eval: ") + answer[1].toString();
        return std::nullopt;
    }
    return answer[1].toString();
}

std::optional<QVariantList> HeadlessGnome::screenSaver(const QString &method,
                                                       const QVariantList &arguments) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(
            ScreenSaverName, QStringLiteral("/org/gnome/ScreenSaver"), ScreenSaverName, method);
    call.setArguments(arguments);
    const QDBusMessage reply = sessionBus().call(call, QDBus::Block, SoonMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_error = method + QStringLiteral(": ") + reply.errorMessage();
        return std::nullopt;
    }
    return reply.arguments();
}

QList<Desktop::Output> HeadlessGnome::outputs() const
{
    QList<Output> found;
    const auto places = evaluate(QStringLiteral("Main.layoutManager.monitors.map(m => [m.x, m.y, "
                                                "m.width, m.height, m.geometry_scale])"));
    if (!places)
        return found;
    for (const QJsonValue &value : QJsonDocument::fromJson(places->toUtf8()).array()) {
        const QJsonArray m = value.toArray();
        found.append({QStringLiteral("monitor %1").arg(found.size()),
                      QRect(m[0].toInt(), m[1].toInt(), m[2].toInt(), m[3].toInt()),
                      m[4].toDouble(1)});
    }
    return found;
}

QRect HeadlessGnome::layout() const
{
    QRect all;
    for (const Output &monitor : outputs())
        all |= monitor.place;
    return all;
}

QSize HeadlessGnome::pictureSize() const
{
    return layout().size();
}

QImage HeadlessGnome::stage(bool cursor) const
{
    const QString path = QDir(m_home.filePath(QStringLiteral("shots")))
                                 .filePath(QStringLiteral("shot-%1.png").arg(++m_shots));
    QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Shell.Screenshot"),
            QStringLiteral("/org/gnome/Shell/Screenshot"),
            QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
    call << cursor << false << path;
    const QDBusMessage reply = sessionBus().call(call, QDBus::Block, SoonMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toBool() != true) {
        m_error = QStringLiteral("no screenshot: ") + reply.errorMessage();
        return {};
    }
    const QImage shot = QImage(path).convertToFormat(QImage::Format_RGB32);
    QFile::remove(path);
    if (shot.isNull())
        return {};
    // Beyond the monitors the stage has no pixels of its own, which the picture shows as white.
    QImage picture(shot.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    for (const Output &monitor : outputs())
        painter.drawImage(monitor.place.topLeft(), shot.copy(monitor.place));
    return picture;
}

QImage HeadlessGnome::screenshot() const
{
    return stage(false);
}

QImage HeadlessGnome::screenshotWithCursor() const
{
    return stage(true);
}

void HeadlessGnome::kill()
{
    m_shell.kill();
    m_shell.waitForFinished();
    killShellGroup();
}

void HeadlessGnome::killShellGroup()
{
    if (m_shellGroup > 0)
        ::kill(-pid_t(m_shellGroup), SIGKILL);
    m_shellGroup = 0;
}

QString HeadlessGnome::log()
{
    m_log += m_shell.readAll();
    return QString::fromLocal8Bit(m_log);
}
