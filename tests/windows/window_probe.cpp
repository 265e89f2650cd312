/*
 * Starts the helper program in the Wine session and turns the lines it prints into a ProbedWindow
 * or a monitor count. When the session reports a failed run, its reason is passed on through the
 * error argument and nothing is returned.
 */
#include "window_probe.h"

#include "wine_session.h"

QList<ProbedWindow::Control> ProbedWindow::controlsOf(const QString &className) const
{
    QList<Control> found;
    for (const Control &control : controls) {
        // Windows treats class names without regard to case, so "Static" and "STATIC" are the same
        // class.
        if (control.className.compare(className, Qt::CaseInsensitive) == 0)
            found.append(control);
    }
    return found;
}

std::optional<ProbedWindow> probeWindow(WineSession &session, const QString &displayName,
                                        const QString &title, QString *error)
{
    const std::optional<QByteArray> output = session.run(
            {QStringLiteral(VELMORA_PROBE_PROGRAM), QStringLiteral("window"), title}, displayName);
    if (!output) {
        *error = session.errorString();
        return std::nullopt;
    }
    ProbedWindow window;
    for (const QString &line : QString::fromUtf8(*output).split(u'\n', Qt::SkipEmptyParts)) {
        // Trimming removes the carriage return of Windows line ends.
        const QStringList words = line.trimmed().split(u' ');
        if (words.first() == u"rect" && words.size() == 5) {
            // Windows' right and bottom lie one past the last pixel, and QRect's corners are
            // inclusive. For "rect 10 20 110 70" the corners become (10, 20) and (109, 69), which
            // is 100 x 50.
            window.rect = QRect(QPoint(words[1].toInt(), words[2].toInt()),
                                QPoint(words[3].toInt() - 1, words[4].toInt() - 1));
        } else if (words.first() == u"client" && words.size() == 3) {
            window.client = QPoint(words[1].toInt(), words[2].toInt());
        } else if (words.first() == u"styles") {
            window.styles = words.mid(1);
        } else if (words.first() == u"owner" && words.size() == 2) {
            window.owner = words[1].toULongLong();
        } else if (words.first() == u"handle" && words.size() == 2) {
            window.handle = words[1].toULongLong();
        } else if (words.first() == u"control" && words.size() >= 6) {
            // Six words are a control without text. Further words are the text, joined again with
            // the spaces they were split at, and a written "\n" becomes a line break.
            window.controls.append(
                    {words[1],
                     QRect(words[2].toInt(), words[3].toInt(), words[4].toInt(), words[5].toInt()),
                     words.mid(6).join(u' ').replace(QStringLiteral("\\n"), QStringLiteral("\n"))});
        }
    }
    return window;
}

std::optional<int> probeMonitorCount(WineSession &session, const QString &displayName,
                                     QString *error)
{
    const std::optional<QByteArray> output = session.run(
            {QStringLiteral(VELMORA_PROBE_PROGRAM), QStringLiteral("monitors")}, displayName);
    if (!output) {
        *error = session.errorString();
        return std::nullopt;
    }
    // Output that is not a number gives 0, not an empty result.
    return output->trimmed().toInt();
}
