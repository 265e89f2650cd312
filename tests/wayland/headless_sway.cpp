/*
 * Starts sway on virtual outputs or inside another sway, then arranges and queries it through
 * swaymsg. Startup finds the IPC socket, and every query or command needs that path, so nothing
 * can be asked of sway before then. Changes to outputs follow one pattern: send the command, then
 * poll the reported outputs until the change shows or the time runs out. A failed constructor
 * returns without setting m_ready.
 */
#include "headless_sway.h"

#include "session_process.h"

#include "child_process.h"
#include "deadlines.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

// The outputs only, and no XWayland: the tests start every client themselves.
const QByteArray Configuration = "xwayland disable\n";

} // namespace

HeadlessSway::HeadlessSway(const QList<QRect> &outputs)
    : WlrootsSession(QStringLiteral("sway"))
{
    m_user = TestUser::find(&m_error);
    if (!m_user) {
        m_error = QStringLiteral("sway does not run as root, and ") + m_error;
        return;
    }
    QProcessEnvironment backend;
    backend.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    if (!startSway(backend))
        return;
    // sway comes up with one output of its own.
    for (qsizetype index = 0; index < outputs.size(); ++index) {
        // The first rectangle moves the output that is already there; addOutput both creates and
        // places the later ones, so placeOutput is called here for index 0 alone. With an empty
        // list the loop does nothing and sway keeps its own output as it came.
        const QString name = index == 0 ? QStringLiteral("HEADLESS-1") : addOutput(outputs[index]);
        if (name.isEmpty() || (index == 0 && !placeOutput(name, outputs[index]))) {
            m_error = QStringLiteral("output %1 did not come up: ").arg(index + 1) + log();
            return;
        }
    }
    m_ready = true;
}

HeadlessSway::HeadlessSway(const HeadlessSway &outer, int outputs)
    : WlrootsSession(QStringLiteral("sway"))
    , m_outer(&outer)
{
    m_user = outer.m_user;
    if (!outer.isReady()) {
        m_error = QStringLiteral("no sway to nest in: ") + outer.errorString();
        return;
    }
    QProcessEnvironment backend;
    backend.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("wayland"));
    backend.insert(QStringLiteral("WLR_WL_OUTPUTS"), QString::number(outputs));
    // A full path, because libwayland looks up a bare socket name in the client's own
    // XDG_RUNTIME_DIR, while this socket lies in the outer session's directory.
    backend.insert(QStringLiteral("WAYLAND_DISPLAY"),
                   QDir(outer.sessionRuntimeDirectory()).filePath(outer.socketName()));
    if (!startSway(backend))
        return;
    // The parameter hides the method of the same name, hence this->. The nested outputs may appear
    // after sway already answers, so the count is awaited.
    m_ready = QTest::qWaitFor([&] { return this->outputs().size() == outputs; }, SoonMilliseconds);
    if (!m_ready)
        m_error = QStringLiteral("the nested outputs did not come up: ") + log();
}

bool HeadlessSway::startSway(const QProcessEnvironment &backend)
{
    return makeDirectories(QStringLiteral("config"), Configuration)
            && start(QStringLiteral(SWAY_PROGRAM),
                     {QStringLiteral("-c"), homePath(QStringLiteral("config"))}, backend);
}

bool HeadlessSway::cameUp(const QDir &runtime)
{
    // The socket's name has a part that varies, so it is matched by pattern, and QDir lists
    // sockets only under System. The path must be stored before message() can use it; an answer to
    // get_version then shows that sway serves the socket, not merely that the file exists.
    const QStringList ipc = runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    if (!ipc.isEmpty())
        m_ipcSocket = runtime.filePath(ipc.first());
    return !m_ipcSocket.isEmpty() && message({QStringLiteral("-t"), QStringLiteral("get_version")});
}

bool HeadlessSway::startInSession(QProcess &process, const QString &program,
                                  const QStringList &arguments, const QString &folder) const
{
    QProcessEnvironment environment = sessionEnvironment();
    const QProcessEnvironment own = programEnvironment();
    // The program's variables override the session's. The folder goes in front of PATH after this
    // merge, or a PATH among them would overwrite it.
    for (const QString &name : own.keys())
        environment.insert(name, own.value(name));
    if (!folder.isEmpty())
        environment.insert(QStringLiteral("PATH"),
                           folder + u':' + environment.value(QStringLiteral("PATH")));
    process.setProcessEnvironment(environment);
    runAsSessionUser(process, m_user);
    process.start(program, arguments);
    return process.waitForStarted();
}

QProcessEnvironment HeadlessSway::clientEnvironment() const
{
    QProcessEnvironment environment = WlrootsSession::clientEnvironment();
    environment.insert(QStringLiteral("SWAYSOCK"), m_ipcSocket);
    return environment;
}

// An empty result means that sway could not be asked or refused; a command that succeeds without
// output still gives a value. The call blocks for up to SoonMilliseconds, as when sway is stopped
// by a signal.
std::optional<QByteArray> HeadlessSway::message(const QStringList &arguments) const
{
    if (m_ipcSocket.isEmpty())
        return std::nullopt;
    QProcess swaymsg;
    swaymsg.setProcessEnvironment(clientEnvironment());
    swaymsg.setChildProcessModifier(dieWithTestProcess);
    swaymsg.start(QStringLiteral(SWAYMSG_PROGRAM), arguments);
    if (!swaymsg.waitForFinished(SoonMilliseconds) || swaymsg.exitStatus() != QProcess::NormalExit
        || swaymsg.exitCode() != 0)
        return std::nullopt;
    return swaymsg.readAllStandardOutput();
}

bool HeadlessSway::placeOutput(const QString &name, const QRect &place)
{
    // The mode counts the output's pixels, but the place reported back is in logical ones, so the
    // wait below can match only at scale 1: at scale 2 a mode of 800x600 is reported as 400x300.
    const QString mode = QStringLiteral("%1x%2").arg(place.width()).arg(place.height());
    if (!message({QStringLiteral("output"), name, QStringLiteral("mode"), mode,
                  QStringLiteral("position"), QString::number(place.x()),
                  QString::number(place.y())}))
        return false;
    return QTest::qWaitFor(
            [&] {
                // Kept in a variable because each call of outputs() returns a new list, and both
                // iterators must come from the same one.
                const auto now = outputs();
                return std::any_of(now.begin(), now.end(), [&](const Output &output) {
                    return output.name == name && output.place == place;
                });
            },
            SoonMilliseconds);
}

QString HeadlessSway::addOutput(const QRect &place)
{
    // The new output's name is found by comparison with this list: it is the one not in it. The
    // list also holds the places to restore afterwards.
    const QList<Output> before = outputs();
    if (!message({QStringLiteral("create_output")}))
        return {};
    QString name;
    const bool appeared = QTest::qWaitFor(
            [&] {
                for (const Output &output : outputs()) {
                    if (std::none_of(before.begin(), before.end(),
                                     [&](const Output &old) { return old.name == output.name; }))
                        name = output.name;
                }
                return !name.isEmpty();
            },
            SoonMilliseconds);
    if (!appeared)
        return {};
    // A new output goes right of the others; the others stay where they were placed.
    for (const Output &old : before) {
        if (!placeOutput(old.name, old.place))
            return {};
    }
    return placeOutput(name, place) ? name : QString();
}

// Works only on a nested sway: the outer one closes the window, and this one is then polled until
// the output is gone from its list.
bool HeadlessSway::removeOutput(const QString &name)
{
    // The nested backend names each output's window after it.
    if (!m_outer
        || !m_outer->message(
                {QStringLiteral("[title=\"wlroots - %1\"]").arg(name), QStringLiteral("kill")}))
        return false;
    return QTest::qWaitFor(
            [&] {
                const auto now = outputs();
                return std::none_of(now.begin(), now.end(),
                                    [&](const Output &output) { return output.name == name; });
            },
            SoonMilliseconds);
}

// Inactive outputs are left out. A failed query gives an empty list, so a caller waiting for an
// output to appear simply polls again.
QList<Desktop::Output> HeadlessSway::outputs() const
{
    QList<Output> found;
    const auto reply = message({QStringLiteral("-t"), QStringLiteral("get_outputs")});
    if (!reply)
        return found;
    for (const QJsonValue &value : QJsonDocument::fromJson(*reply).array()) {
        const QJsonObject output = value.toObject();
        const QJsonObject rect = output.value(QStringLiteral("rect")).toObject();
        if (output.value(QStringLiteral("active")).toBool())
            found.append({output.value(QStringLiteral("name")).toString(),
                          QRect(rect.value(QStringLiteral("x")).toInt(),
                                rect.value(QStringLiteral("y")).toInt(),
                                rect.value(QStringLiteral("width")).toInt(),
                                rect.value(QStringLiteral("height")).toInt()),
                          output.value(QStringLiteral("scale")).toDouble()});
    }
    return found;
}

QRect HeadlessSway::layout() const
{
    // A null rectangle adds nothing to a union, so without outputs the result stays null. Outputs
    // of 960x540 at 0,0 and 960x720 at 0,540 give 960x1260.
    QRect all;
    for (const Output &output : outputs())
        all |= output.place;
    return all;
}

bool HeadlessSway::setScale(const QString &name, int scale)
{
    if (!message({QStringLiteral("output"), name, QStringLiteral("scale"), QString::number(scale)}))
        return false;
    return QTest::qWaitFor(
            [&] {
                const auto now = outputs();
                return std::any_of(now.begin(), now.end(), [&](const Output &output) {
                    return output.name == name && output.scale == scale;
                });
            },
            SoonMilliseconds);
}

QSize HeadlessSway::pictureSize() const
{
    QRect all;
    // For example, 400x300 logical pixels at scale 2 with 800x600 at scale 1 to its right span
    // 1200x600, so the picture is 2400x1200.
    double scale = 1;
    for (const Output &output : outputs()) {
        all |= output.place;
        scale = qMax(scale, output.scale);
    }
    return all.size() * qRound(scale);
}

bool HeadlessSway::signal(int number) const
{
    // The check on the process number matters: kill() takes zero and negative numbers as process
    // groups, or as every process it may reach, which could include the test itself.
    return compositorPid() > 0 && ::kill(pid_t(compositorPid()), number) == 0;
}
