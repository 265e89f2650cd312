/*
 * Starts the setup and follows its dialog through screenshots and key presses. startSetup() yields
 * the window id that the other dialog steps take, and countBox() the picture that
 * pressAndWatchCount() compares with. The dialog's origin is asked for anew at each look, so the
 * measures still fit after a window manager has moved it.
 */
#include "setup_steps.h"

#include "saver_steps.h"
#include "velmora_run.h"
#include "virtual_display.h"
#include "window_manager_requests.h"
#include "xdotool.h"

#include <QFile>
#include <QTest>

#include <cstdlib>

namespace {

std::optional<QPoint> dialogOrigin(const VirtualDisplay &display, quint32 window)
{
    const auto inside = windowGeometry(display.connection(), window);
    return inside ? std::optional<QPoint>(inside->topLeft()) : std::nullopt;
}

// The same colour as far as a display of 16 bits a pixel holds it: 5 or 6 bits a channel.
bool isNear(const QColor &seen, const QColor &meant)
{
    // Five bits a channel make steps of 8: a red of 139 is kept as 17, which is 136 again when
    // multiplied by 8, and so 3 off.
    constexpr int Rounding = 8;
    return std::abs(seen.red() - meant.red()) <= Rounding
            && std::abs(seen.green() - meant.green()) <= Rounding
            && std::abs(seen.blue() - meant.blue()) <= Rounding;
}

} // namespace

std::optional<quint32> startSetup(const VirtualDisplay &display, Xdotool &user, VelmoraRun &run,
                                  const QStringList &arguments)
{
    if (!run.start(arguments))
        return std::nullopt;
    QList<quint32> windows;
    const bool mapped = QTest::qWaitFor(
            [&] {
                windows = user.findWindows(QStringLiteral("^Velmora Setup$"));
                return !windows.isEmpty();
            },
            SoonMilliseconds);
    // Two windows of that title are a failure too, as it would be unclear which one to drive.
    if (!mapped || windows.size() != 1)
        return std::nullopt;
    const quint32 window = windows.first();
    // A mapped window may not be painted yet, so this waits until the spot inside the count box
    // has its colour.
    const auto painted = [&] {
        const auto origin = dialogOrigin(display, window);
        return origin
                && isNear(display.screenshot().pixelColor(*origin + InsideCountBoxInDialog),
                          DarkRed);
    };
    if (!QTest::qWaitFor(painted, SoonMilliseconds))
        return std::nullopt;
    return window;
}

QImage countBox(const VirtualDisplay &display, quint32 window)
{
    const auto origin = dialogOrigin(display, window);
    return origin ? display.screenshot().copy(CountBoxInDialog.translated(*origin)) : QImage();
}

QImage pressAndWatchCount(const VirtualDisplay &display, Xdotool &user, quint32 window,
                          const QString &key, const QImage &before)
{
    if (!user.pressKeys({key}))
        return {};
    QImage after;
    // `before` should be a countBox() picture of the same window. If the dialog goes away,
    // countBox() gives a null image, which differs from `before`, ends the wait and is returned as
    // the failure.
    if (!QTest::qWaitFor([&] { return (after = countBox(display, window)) != before; },
                         SoonMilliseconds))
        return {};
    return after;
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    // An empty file gives the same result as one that cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
