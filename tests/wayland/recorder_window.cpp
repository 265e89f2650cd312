/*
 * Starts the recorder client and turns the lines it prints into state a test can wait on. read()
 * is the one place that takes lines from the process: it updates the shown and focus flags and
 * collects the input lines. The wait methods call it until their condition holds or the time is
 * up.
 */
#include "recorder_window.h"

#include "deadlines.h"
#include "wayland_desktop.h"

#include <QDeadlineTimer>

RecorderWindow::RecorderWindow(const WaylandDesktop &desktop, Idle idle)
{
    desktop.prepareClient(m_client);
    m_client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_client.start(desktop.clientProgram(QStringLiteral(VELMORA_KEY_RECORDER)),
                   idle == Idle::Inhibited ? QStringList {QStringLiteral("--inhibit-idle")}
                                           : QStringList());
}

RecorderWindow::~RecorderWindow()
{
    close();
}

// A killed client prints no "unfocus", so the flag is reset here. The destructor calls this again,
// after a test's own call too.
void RecorderWindow::close()
{
    m_client.kill();
    m_client.waitForFinished();
    m_focused = false;
}

void RecorderWindow::read()
{
    while (m_client.canReadLine()) {
        const QString line = QString::fromLocal8Bit(m_client.readLine()).trimmed();
        if (line == QStringLiteral("shown"))
            m_shown = true;
        else if (line == QStringLiteral("focus"))
            m_focused = true;
        else if (line == QStringLiteral("unfocus"))
            m_focused = false;
        else if (line.startsWith(QStringLiteral("key "))
                 || line.startsWith(QStringLiteral("button "))
                 || line.startsWith(QStringLiteral("axis "))) {
            // Focus is judged by the order of the lines: a key line after "unfocus" lands in both
            // lists, one after "focus" only in the first.
            m_lines.append(line);
            if (!m_focused)
                m_linesWithoutFocus.append(line);
        }
    }
}

bool RecorderWindow::waitForFocus(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    do
        read();
    while (!m_focused && m_client.waitForReadyRead(int(deadline.remainingTime())));
    // Takes in what is still buffered, so that the answer is the latest focus state.
    read();
    return m_focused;
}

bool RecorderWindow::waitForShown(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    do
        read();
    while (!m_shown && m_client.waitForReadyRead(int(deadline.remainingTime())));
    read();
    return m_shown;
}

QStringList RecorderWindow::waitForInput(int milliseconds, int lines)
{
    const QDeadlineTimer deadline(milliseconds);
    read();
    // Lines that arrive together are read together, so more than asked for may be returned.
    while (m_lines.size() < lines && m_client.waitForReadyRead(int(deadline.remainingTime())))
        read();
    // Both lists are emptied, so the next call of either kind starts afresh.
    m_linesWithoutFocus.clear();
    return std::exchange(m_lines, {});
}

QStringList RecorderWindow::waitForInputWithoutFocus(int milliseconds, QStringList *all)
{
    const QDeadlineTimer deadline(milliseconds);
    read();
    // Does not stop at the first line: input that should not have come may come late.
    while (m_client.waitForReadyRead(int(deadline.remainingTime())))
        read();
    if (all)
        *all = std::exchange(m_lines, {});
    m_lines.clear();
    return std::exchange(m_linesWithoutFocus, {});
}
