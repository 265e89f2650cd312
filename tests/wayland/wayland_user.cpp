/*
 * Plays the user through a helper process, one line of text for each command and one for its
 * answer. The constructor starts the helper and waits for "ready"; the input methods only word a
 * command and leave it to send(), which blocks until the answer or the deadline.
 */
#include "wayland_user.h"

#include "deadlines.h"
#include "wayland_desktop.h"

#include <QDeadlineTimer>

WaylandUser::WaylandUser(const WaylandDesktop &desktop)
    : m_desktop(desktop)
{
    // Before start(), which is when the environment and the child modifier take effect.
    desktop.prepareClient(m_client);
    m_client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_client.start(desktop.clientProgram(QStringLiteral(VELMORA_WAYLAND_INPUT)), {});
    const QDeadlineTimer deadline(SoonMilliseconds);
    // Output may come in pieces, so this waits on for a whole line, all within the one deadline.
    while (!m_client.canReadLine() && m_client.waitForReadyRead(int(deadline.remainingTime()))) { }
    const QString answer = QString::fromLocal8Bit(m_client.readLine()).trimmed();
    m_ready = answer == QStringLiteral("ready");
    if (!m_ready)
        m_error = QStringLiteral("the input client did not come up: ") + answer;
}

WaylandUser::~WaylandUser()
{
    m_client.closeWriteChannel();
    if (!m_client.waitForFinished(QuietMilliseconds)) {
        m_client.kill();
        m_client.waitForFinished();
    }
}

bool WaylandUser::send(const QString &command)
{
    // Leaves m_error as the constructor set it, so lastError() still tells why the client did not
    // come up.
    if (!m_ready)
        return false;
    m_client.write(command.toLocal8Bit() + '\n');
    const QDeadlineTimer deadline(SoonMilliseconds);
    while (!m_client.canReadLine() && m_client.waitForReadyRead(int(deadline.remainingTime()))) { }
    const QString answer = QString::fromLocal8Bit(m_client.readLine()).trimmed();
    if (answer == QStringLiteral("ok"))
        return true;
    m_error = command + QStringLiteral(": ")
            + (answer.isEmpty() ? QStringLiteral("no answer") : answer);
    return false;
}

bool WaylandUser::moveBy(QPoint distance)
{
    return send(QStringLiteral("move %1 %2").arg(distance.x()).arg(distance.y()));
}

bool WaylandUser::moveTo(QPoint place)
{
    const QRect layout = m_desktop.layout();
    // Counted from the layout's corner: with a layout of 1600x600 at (-800, 0), the place (400,
    // 300) is sent as "place 1200 300 1600 600".
    return send(QStringLiteral("place %1 %2 %3 %4")
                        .arg(place.x() - layout.x())
                        .arg(place.y() - layout.y())
                        .arg(layout.width())
                        .arg(layout.height()));
}

bool WaylandUser::click(int button)
{
    return send(QStringLiteral("click %1").arg(button));
}

bool WaylandUser::press(int button)
{
    return send(QStringLiteral("press %1").arg(button));
}

bool WaylandUser::release(int button)
{
    return send(QStringLiteral("release %1").arg(button));
}

bool WaylandUser::turnWheel(QPoint steps)
{
    return send(QStringLiteral("wheel %1 %2").arg(steps.x()).arg(steps.y()));
}

// All chords go in one command with one answer: a and b are sent as "keys a b".
bool WaylandUser::pressKeys(const QStringList &chords)
{
    return send(QStringLiteral("keys ") + chords.join(u' '));
}
