/*
 * Turns user actions and questions into xdotool command lines and parses what it prints. run() is
 * the one place that starts the process, and it records why a run failed; input() adds the
 * forwarding wait for actions, and windowList() parses window searches. Successive runs share no
 * process, so a button held between press() and release() is state of the X server. The stored
 * error is not cleared by a later success, so it is meaningful only right after a failure.
 */
#include "xdotool.h"

#include "child_process.h"
#include "virtual_display.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

// Bounds a single run; pointer() may make three, and so take a minute to give up.
constexpr int RunMilliseconds = 20000;

} // namespace

std::optional<QString> Xdotool::run(const QStringList &arguments)
{
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    xdotool.setProcessEnvironment(environment);
    xdotool.setChildProcessModifier(dieWithTestProcess);
    xdotool.start(QStringLiteral(XDOTOOL_PROGRAM), arguments);
    // False both when xdotool could not be started and when it ran too long; errorString() tells
    // which. One still running is killed when the local QProcess is destroyed.
    if (!xdotool.waitForFinished(RunMilliseconds)) {
        m_error = QStringLiteral("xdotool %1: %2").arg(arguments.join(u' '), xdotool.errorString());
        return std::nullopt;
    }
    const QString output = QString::fromLocal8Bit(xdotool.readAllStandardOutput());
    // The exit status comes first because the exit code means nothing after a crash.
    if (xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0) {
        m_error = QStringLiteral("xdotool %1 failed: %2")
                          .arg(arguments.join(u' '),
                               QString::fromLocal8Bit(xdotool.readAllStandardError()).trimmed());
        return std::nullopt;
    }
    return output;
}

QPoint Xdotool::pointer()
{
    const QPoint unknown(-1, -1);
    // xdotool looks up the window under the pointer too, and dies of an X error when that window
    // is destroyed meanwhile (a saver's or a daemon's, as it ends): asked again, it answers.
    constexpr int Attempts = 3;
    std::optional<QString> output;
    for (int attempt = 0; attempt < Attempts && !output; ++attempt)
        output = run({QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    if (!output)
        return unknown;
    // Optionals tell a missing line from a coordinate of 0. "X=400" and "Y=300" give (400, 300),
    // and other lines are ignored.
    std::optional<int> x;
    std::optional<int> y;
    for (const QString &line : output->split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"X="))
            x = line.mid(2).toInt();
        else if (line.startsWith(u"Y="))
            y = line.mid(2).toInt();
    }
    if (!x || !y) {
        m_error = QStringLiteral("no position in: ") + *output;
        return unknown;
    }
    return QPoint(*x, *y);
}

bool Xdotool::waitForPointer(QPoint at, int milliseconds)
{
    // Each poll is a run of xdotool. A failed read gives (-1, -1), which matches no place on
    // screen, so polling simply goes on.
    return QTest::qWaitFor([&] { return pointer() == at; }, milliseconds);
}

bool Xdotool::input(const QStringList &arguments)
{
    if (!run(arguments))
        return false;
    // qWait() keeps the test's event loop running during the pause. A failed run skips it, since
    // there is no input to pass on.
    if (m_forwardMilliseconds > 0)
        QTest::qWait(m_forwardMilliseconds);
    return true;
}

bool Xdotool::moveBy(QPoint distance)
{
    // "--" ends the options, so that a negative distance such as -5 is not taken for one.
    return input({QStringLiteral("mousemove_relative"), QStringLiteral("--"),
                  QString::number(distance.x()), QString::number(distance.y())});
}

bool Xdotool::moveTo(QPoint place)
{
    return input(
            {QStringLiteral("mousemove"), QString::number(place.x()), QString::number(place.y())});
}

bool Xdotool::button(const QString &action, int button)
{
    // X numbers its buttons left, middle, right.
    const int number = button == LeftButton ? 1
            : button == MiddleButton        ? 2
            : button == RightButton         ? 3
                                            : 0;
    // 0 marks a code with no X button; it is refused here, before xdotool is started.
    if (number == 0) {
        m_error = QStringLiteral("no X button for code %1").arg(button);
        return false;
    }
    return input({action, QString::number(number)});
}

bool Xdotool::click(int button)
{
    // `this->` is needed because the parameter hides the method of the same name.
    return this->button(QStringLiteral("click"), button);
}

bool Xdotool::press(int button)
{
    return this->button(QStringLiteral("mousedown"), button);
}

bool Xdotool::release(int button)
{
    return this->button(QStringLiteral("mouseup"), button);
}

bool Xdotool::turnWheel(QPoint steps)
{
    // 4 to 7: a step up, down, left, right.
    const auto turn = [&](int count, int forward, int back) {
        // A count of 0 starts nothing and counts as success, and the sign picks the button. Steps
        // of (2, -3) click button 4 three times, then button 7 twice; if the vertical turn fails,
        // the horizontal one is not tried.
        return count == 0
                || input({QStringLiteral("click"), QStringLiteral("--repeat"),
                          QString::number(qAbs(count)),
                          QString::number(count > 0 ? forward : back)});
    };
    return turn(steps.y(), 5, 4) && turn(steps.x(), 7, 6);
}

bool Xdotool::pressKeys(const QStringList &chords)
{
    // Each chord is an argument of its own, so one run presses them in turn and the forwarding
    // wait comes once, after the last.
    return input(QStringList {QStringLiteral("key")} + chords);
}

QList<quint32> Xdotool::windowList(const QStringList &arguments)
{
    // search fails when nothing matches, which is an answer, not an error.
    const auto output = run(arguments);
    // No match and a failed run both give an empty list; either way run() has stored an error.
    QList<quint32> windows;
    if (!output)
        return windows;
    for (const QString &line : output->split(u'\n', Qt::SkipEmptyParts))
        windows.append(line.toUInt());
    return windows;
}

QList<quint32> Xdotool::findWindows(const QString &titlePattern)
{
    return windowList({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--name"), titlePattern});
}

QList<quint32> Xdotool::windowsOf(qint64 pid)
{
    return windowList({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--pid"), QString::number(pid)});
}

bool Xdotool::focus(quint32 window)
{
    // Goes through run() rather than input(), so the forwarding wait does not apply.
    return run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)})
            .has_value();
}

std::optional<quint32> Xdotool::focusedWindow()
{
    // -f reports the window that holds the focus itself, rather than looking for the top-level
    // window around it.
    const auto output = run({QStringLiteral("getwindowfocus"), QStringLiteral("-f")});
    if (!output)
        return std::nullopt;
    return output->trimmed().toUInt();
}
