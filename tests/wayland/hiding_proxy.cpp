/*
 * Runs the proxy program in sway's session and follows its standard output. The constructor passes
 * the socket's path and the globals to hide, and takes "ready" as the first line for success.
 * waitFor reads on in that same output.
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
    m_ready = sway.startInSession(m_proxy, QStringLiteral(VELMORA_HIDING_PROXY), arguments + hidden)
            && m_proxy.waitForReadyRead(SoonMilliseconds)
            && m_proxy.readLine().trimmed() == "ready";
}

HidingProxy::~HidingProxy()
{
    m_proxy.kill();
    m_proxy.waitForFinished();
}

// A line printed before the call still counts if no earlier call read it. Lines that do not match
// are dropped.
bool HidingProxy::waitFor(const QByteArray &line, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (true) {
        while (m_proxy.canReadLine()) {
            if (m_proxy.readLine().trimmed() == line)
                return true;
        }
        if (!m_proxy.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
}
