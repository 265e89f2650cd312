#include "qt_platform.h"

#include "painted_sprite_layer.h"
#ifdef VELMORA_HAVE_XCB
#include "x11_host_window.h"
#include "x11_pointer.h"
#include "x11_window_hints.h"
#include "xcb_sprite_layer.h"
#endif

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr double TwipsPerInch = 1440.0;

QScreen *screenUnderPointer()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

QString QtPlatform::argumentText() const
{
    QStringList arguments = QCoreApplication::arguments();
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
    for (QChar &c : display) {
        if (!c.isLetterOrNumber() && c != u'.')
            c = u'_';
    }
    if (!display.isEmpty())
        parts.append(display);
    if (!scope.isEmpty())
        parts.append(scope);
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    m_instanceLock = std::make_unique<QLockFile>(directory + u'/' + parts.join(u'-')
                                                 + QStringLiteral(".lock"));
    // Never stale by age: a saver runs for hours. A lock left by a killed instance is still
    // taken over, because QLockFile checks whether the process it names is alive.
    m_instanceLock->setStaleLockTime(0);
    if (m_instanceLock->tryLock(0))
        return false;
    // A runtime directory we cannot write must not keep the screen from blanking.
    return m_instanceLock->error() == QLockFile::LockFailedError;
}

QString QtPlatform::programDirectory() const
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

void QtPlatform::showMessage(const QString &title, const QString &text, MessageIcon icon)
{
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    title, text, QMessageBox::Ok);
    box.exec();
}

void QtPlatform::endProcess(int status)
{
    std::_Exit(status);
}

void QtPlatform::onTerminationRequest(std::function<void()> handler)
{
    m_terminationSignals = std::make_unique<TerminationSignals>(std::move(handler));
}

QPoint QtPlatform::pointerPosition() const
{
#ifdef VELMORA_HAVE_XCB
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

QSizeF QtPlatform::twipsPerPixel() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {15.0, 15.0};
    return {TwipsPerInch / screen->logicalDotsPerInchX(),
            TwipsPerInch / screen->logicalDotsPerInchY()};
}

std::unique_ptr<SpriteLayer> QtPlatform::createSpriteLayer(QWindow &window, const HostWindow *host)
{
#ifdef VELMORA_HAVE_XCB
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
