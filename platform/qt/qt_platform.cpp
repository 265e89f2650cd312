#include "qt_platform.h"

#include "host_window.h"
#include "posix_files.h"
#include "qt_saver_view.h"
#include "qt_setup_view.h"
#ifdef VELMORA_HAVE_XCB
#include "x11_host_window.h"
#include "x11_pointer.h"
#include "x11_root_window.h"
#include "x11_window_hints.h"
#endif

#include <QApplication>
#include <QCursor>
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

QScreen *screenUnderPointer()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

bool QtPlatform::earlierInstanceRunning(const std::string &scope)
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
    if (!scope.empty())
        parts.append(QString::fromStdString(scope));
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    m_instanceLock = std::make_unique<InstanceLock>(
            QFile::encodeName(directory + u'/' + parts.join(u'-') + QStringLiteral(".lock"))
                    .toStdString());
    // A lock that cannot be taken at all must not keep the screen from blanking.
    return m_instanceLock->heldElsewhere();
}

std::string QtPlatform::programDirectory() const
{
    return PosixFiles::programDirectory();
}

char QtPlatform::pathSeparator() const
{
    return PosixFiles::PathSeparator;
}

FileRead QtPlatform::readFile(const std::string &path,
                              const std::function<bool(std::string_view)> &take) const
{
    return PosixFiles::read(path, take);
}

std::string QtPlatform::replaceFile(const std::string &path, std::string_view bytes)
{
    return PosixFiles::replace(path, bytes);
}

void QtPlatform::showMessage(const std::string &title, const std::string &text, MessageIcon icon)
{
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

void QtPlatform::printError(const std::string &text)
{
    std::fprintf(stderr, "velmora: %s\n", text.c_str());
}

void QtPlatform::printForTerminal(const std::string &line)
{
#ifdef Q_OS_UNIX
    if (::isatty(STDERR_FILENO))
        std::fprintf(stderr, "%s\n", line.c_str());
#else
    Q_UNUSED(line);
#endif
}

void QtPlatform::endProcess(int status)
{
    // Nothing else is torn down, but the lock file goes with the claim.
    m_instanceLock.reset();
    std::_Exit(status);
}

void QtPlatform::onTerminationRequest(std::function<void()> handler)
{
    // The old one first: its end hands the signals back to the early handling.
    m_terminationSignals.reset();
    m_terminationSignals = std::make_unique<SignalNotifier>(std::move(handler));
}

Point QtPlatform::pointerPosition() const
{
#ifdef VELMORA_HAVE_XCB
    if (const std::optional<QPoint> position = X11Pointer::position())
        return {position->x(), position->y()};
#endif
    const QPoint position = QCursor::pos();
    return {position.x(), position.y()};
}

void QtPlatform::setPointerPosition(Point position)
{
    const QPoint to(position.x, position.y);
#ifdef VELMORA_HAVE_XCB
    if (X11Pointer::moveTo(to))
        return;
#endif
    QCursor::setPos(screenUnderPointer(), to);
}

void QtPlatform::setWaitPointer(bool waiting)
{
    if (waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

std::unique_ptr<HostWindow> QtPlatform::openHostWindow(std::uintptr_t id)
{
#ifdef VELMORA_HAVE_XCB
    return X11HostWindow::open(id);
#else
    Q_UNUSED(id);
    return nullptr;
#endif
}

TwipsPerPixel QtPlatform::twipsPerPixel() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return twipsPerPixelAt(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY());
}

std::unique_ptr<SaverView> QtPlatform::createSaverView(Form1 &form1)
{
#ifdef VELMORA_HAVE_XCB
    std::unique_ptr<DesktopArea> desktop = X11RootWindow::open();
#else
    std::unique_ptr<DesktopArea> desktop;
#endif
    return std::make_unique<QtSaverView>(form1, createQtSpriteLayer, std::move(desktop));
}

std::unique_ptr<SetupView> QtPlatform::createSetupView(frmConfig &dialog)
{
    return std::make_unique<QtSetupView>(dialog, twipsPerPixel(), [](QWindow &window) {
    // Elsewhere the dialog's window flags ask for this frame already.
#ifdef VELMORA_HAVE_XCB
        X11WindowHints::setDialogFrame(window);
#else
        Q_UNUSED(window);
#endif
    });
}
