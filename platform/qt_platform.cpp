/*
 * Answers the program's platform calls with Qt, and with direct X11 requests where
 * VELMORA_HAVE_XCB is defined. The X11 paths for the pointer and the sprites are tried first and
 * report failure when they cannot work, upon which the plain Qt path takes over. Host windows and
 * the desktop area have no such fallback and come back null. The object also holds the instance
 * lock and the signal handling, which last until they are replaced or the object goes; endProcess
 * drops the lock explicitly.
 */
#include "qt_platform.h"

#include "desktop_area.h"
#include "painted_sprite_layer.h"
#ifdef VELMORA_HAVE_XCB
#include "x11_host_window.h"
#include "x11_pointer.h"
#include "x11_root_window.h"
#include "x11_window_hints.h"
#include "xcb_sprite_layer.h"
#endif

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

constexpr double TwipsPerInch = 1440.0;

QScreen *screenUnderPointer()
{
    // No screen contains the pointer when it lies in a gap of an uneven layout; the primary screen
    // stands in, and may itself be null.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

QString QtPlatform::argumentText() const
{
    QStringList arguments = QCoreApplication::arguments();
    // The first argument is the program itself. The rest are joined by single spaces, so the
    // quoting and boundaries of the original arguments are lost.
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return arguments.join(u' ');
}

bool QtPlatform::earlierInstanceRunning(const QString &scope)
{
    // One saver per X display: window ids, and the screens themselves, repeat from one display
    // to the next.
    QStringList parts {QStringLiteral("velmora")};
    QString display = qEnvironmentVariable("DISPLAY");
    // The name becomes part of a file name, where a slash would act as a directory separator. A
    // display of :0.0 with no scope gives velmora-_0.0.lock.
    for (QChar &c : display) {
        if (!c.isLetterOrNumber() && c != u'.')
            c = u'_';
    }
    if (!display.isEmpty())
        parts.append(display);
    if (!scope.isEmpty())
        parts.append(scope);
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Kept in a member because the claim must outlast this call.
    m_instanceLock = std::make_unique<InstanceLock>(
            QFile::encodeName(directory + u'/' + parts.join(u'-') + QStringLiteral(".lock"))
                    .toStdString());
    // A lock that cannot be taken at all must not keep the screen from blanking.
    return m_instanceLock->heldElsewhere();
}

QString QtPlatform::programDirectory() const
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

void QtPlatform::showMessage(const QString &title, const QString &text, MessageIcon icon)
{
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    title, text, QMessageBox::Ok);
    // Blocks until the user closes the box, while events go on being handled.
    box.exec();
}

void QtPlatform::endProcess(int status)
{
    // Nothing else is torn down, but the lock file goes with the claim.
    m_instanceLock.reset();
    // Skips destructors and exit handlers, which is why the lock is released by hand above.
    std::_Exit(status);
}

void QtPlatform::onTerminationRequest(std::function<void()> handler)
{
    // The old one first: its end hands the signals back to the early handling.
    m_terminationSignals.reset();
    m_terminationSignals = std::make_unique<TerminationSignals>(std::move(handler));
}

QPoint QtPlatform::pointerPosition() const
{
#ifdef VELMORA_HAVE_XCB
    // Read in the server's pixels, matching what setPointerPosition writes; the fallback pair
    // below uses Qt's coordinates instead.
    if (const std::optional<QPoint> position = X11Pointer::position())
        return *position;
#endif
    return QCursor::pos();
}

void QtPlatform::setPointerPosition(QPoint position)
{
#ifdef VELMORA_HAVE_XCB
    if (X11Pointer::moveTo(position))
        return;
#endif
    QCursor::setPos(screenUnderPointer(), position);
}

void QtPlatform::setWaitPointer(bool waiting)
{
    // Qt stacks override cursors, so each call with true needs one with false to bring the former
    // cursor back.
    if (waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

QString QtPlatform::hostWindowText() const
{
    return qEnvironmentVariable("XSCREENSAVER_WINDOW");
}

std::unique_ptr<HostWindow> QtPlatform::openHostWindow(quintptr id)
{
#ifdef VELMORA_HAVE_XCB
    return X11HostWindow::open(id);
#else
    Q_UNUSED(id);
    return nullptr;
#endif
}

void QtPlatform::printError(const QString &text)
{
    std::fprintf(stderr, "velmora: %s\n", qPrintable(text));
}

void QtPlatform::printForTerminal(const QString &line)
{
#ifdef Q_OS_UNIX
    // Stays silent when standard error goes to a file or pipe, unlike printError.
    if (::isatty(STDERR_FILENO))
        std::fprintf(stderr, "%s\n", qPrintable(line));
#else
    Q_UNUSED(line);
#endif
}

std::unique_ptr<DesktopArea> QtPlatform::openDesktopArea()
{
#ifdef VELMORA_HAVE_XCB
    return X11RootWindow::open();
#else
    return nullptr;
#endif
}

QSizeF QtPlatform::twipsPerPixel() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The value for 96 dots per inch: 1440 / 96 = 15.
    if (!screen)
        return {15.0, 15.0};
    return {TwipsPerInch / screen->logicalDotsPerInchX(),
            TwipsPerInch / screen->logicalDotsPerInchY()};
}

std::unique_ptr<SpriteLayer> QtPlatform::createSpriteLayer(QWindow &window, const HostWindow *host)
{
#ifdef VELMORA_HAVE_XCB
    // Asking for winId makes Qt create the native window if there is none yet, so the layer has a
    // parent to attach to.
    const auto parent = static_cast<xcb_window_t>(host ? host->id() : window.winId());
    if (auto layer = XcbSpriteLayer::create(window, parent))
        return layer;
#endif
    // Painting needs a window of our own.
    if (host)
        return nullptr;
    return std::make_unique<PaintedSpriteLayer>(window);
}

void QtPlatform::setDialogFrame(QWindow &window)
{
    // Elsewhere the dialog's window flags ask for this frame already.
#ifdef VELMORA_HAVE_XCB
    X11WindowHints::setDialogFrame(window);
#else
    Q_UNUSED(window);
#endif
}
