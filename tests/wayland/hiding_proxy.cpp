/*
 * Runs the proxy program in sway's session and follows it through the lines it prints: "ready"
 * first, then one for each event a test may wait for.
 */
#include "hiding_proxy.h"

#include "deadlines.h"
#include "headless_sway.h"

#include <QDeadlineTimer>
#include <QDir>

HidingProxy::HidingProxy(const HeadlessSway &sway, const QStringList &hidden,
                         int lateOutputsMilliseconds)
    : m_name(QStringLiteral("velmora-proxy"))
{
    const QString path = QDir(sway.sessionRuntimeDirectory()).filePath(m_name);
    QStringList arguments {path};
    if (lateOutputsMilliseconds > 0)
        arguments.prepend(QStringLiteral("--late-outputs=%1").arg(lateOutputsMilliseconds));
    m_proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const std::optional<TestUser> user = sway.sessionUser();
    const QString program
            = user ? user->reachable(QStringLiteral(VELMORA_HIDING_PROXY), &m_error) : QString();
    // Stops at the first step that fails; the proxy counts as up only if its first line is
    // "ready".
    m_ready = !program.isEmpty() && sway.startInSession(m_proxy, program, arguments + hidden)
            && m_proxy.waitForReadyRead(SoonMilliseconds)
            && m_proxy.readLine().trimmed() == "ready";
    // A reason already given by reachable() is kept.
    if (!m_ready && m_error.isEmpty())
        m_error = QStringLiteral("the proxy did not come up");
}

HidingProxy::~HidingProxy()
{
    m_proxy.kill();
    m_proxy.waitForFinished();
}

// Lines before the wanted one are read and dropped, so a later wait cannot find them.
bool HidingProxy::waitFor(const QByteArray &line, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (true) {
        // Lines already buffered come first, as waitForReadyRead() only reports new data.
        while (m_proxy.canReadLine()) {
            if (m_proxy.readLine().trimmed() == line)
                return true;
        }
        if (!m_proxy.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
}
