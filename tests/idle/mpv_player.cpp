/*
 * Starts mpv with a test pattern and controls it over a Unix socket in a temporary folder. The
 * constructor only launches the process, so waitForPlaying has to succeed before pause or quit can
 * be relied on. Each request goes through ask, which opens a connection of its own and returns one
 * reply line, or nothing when mpv is not listening yet.
 */
#include "mpv_player.h"

#include "child_process.h"
#include "deadlines.h"

#include <QDeadlineTimer>
#include <QTest>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Far longer than a play of the test pattern takes to reach the screen.
constexpr int AnswerMilliseconds = 5000;

} // namespace

MpvPlayer::MpvPlayer(const QProcessEnvironment &environment, const QString &videoOutput)
{
    // All of this is set before start, since QProcess applies it only when it launches the child.
    // Errors still reach the test's own output; standard output is dropped.
    m_process.setProcessEnvironment(environment);
    m_process.setChildProcessModifier(dieWithTestProcess);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("mpv"),
                    {QStringLiteral("--no-config"), QStringLiteral("--really-quiet"),
                     QStringLiteral("--vo=") + videoOutput, QStringLiteral("--ao=null"),
                     QStringLiteral("--geometry=320x240+40+40"),
                     QStringLiteral("--input-ipc-server=") + socketPath(),
                     QStringLiteral("av://lavfi:testsrc2=size=320x240:rate=25")});
}

MpvPlayer::~MpvPlayer()
{
    kill();
}

bool MpvPlayer::waitForPlaying(int milliseconds)
{
    return QTest::qWaitFor(
            [&] {
                // A player that is not up yet gives an empty answer, which counts as "not playing"
                // and is tried again until the time is up.
                if (!ask(R"({"command": ["get_property", "vo-configured"]})")
                             .contains(R"("data":true)"))
                    return false;
                const QByteArray time = ask(R"({"command": ["get_property", "playback-time"]})");
                const int from = time.indexOf(R"("data":)");
                // The 7 is the length of "data": with its quotes and colon. From
                // {"data":0.640000,"request_id":0} the rest up to the comma is 0.640000, which is
                // above 0.5. A reply without data leaves `from` at -1 and fails.
                return from >= 0 && time.mid(from + 7).split(',').first().toDouble() > 0.5;
            },
            milliseconds);
}

bool MpvPlayer::pause()
{
    return ask(R"({"command": ["set_property", "pause", true]})").contains("success");
}

bool MpvPlayer::quit()
{
    // The answer is not looked at, since mpv may be gone before it sends one. What counts is that
    // the process ends in time with code 0.
    ask(R"({"command": ["quit"]})");
    return m_process.waitForFinished(SoonMilliseconds) && m_process.exitCode() == 0;
}

void MpvPlayer::kill()
{
    // Does nothing once the process has ended, so the destructor may call it after quit or an
    // earlier kill.
    m_process.kill();
    m_process.waitForFinished();
}

QByteArray MpvPlayer::ask(const QByteArray &command) const
{
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = socketPath().toLocal8Bit();
    // The address was zeroed and the last byte is left alone, so the path stays terminated
    // whatever its length.
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    QByteArray answer;
    const QByteArray line = command + '\n';
    // With MSG_NOSIGNAL, a player that died makes send fail instead of ending the test with
    // SIGPIPE.
    if (socket >= 0
        && ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::send(socket, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == line.size()) {
        // The answer carries a request_id; events that mpv sends between are lines without.
        const QDeadlineTimer deadline(AnswerMilliseconds);
        pollfd readable {socket, POLLIN, 0};
        char buffer[4096];
        // Both conditions are needed: request_id may arrive in a line that is still incomplete,
        // and a complete line may be just an event. The deadline covers all the reads together, so
        // a stream of events cannot extend it.
        while (!answer.contains("request_id") || !answer.endsWith('\n')) {
            if (::poll(&readable, 1, int(deadline.remainingTime())) <= 0)
                break;
            const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            answer.append(buffer, got);
        }
    }
    if (socket >= 0)
        ::close(socket);
    for (const QByteArray &reply : answer.split('\n')) {
        if (reply.contains("request_id"))
            return reply;
    }
    return {};
}
