#include "qt_platform.h"

#include "host_window.h"
#include "qt_files.h"
#include "qt_saver_view.h"
#include "qt_setup_view.h"
#ifdef VELMORA_HAVE_XCB
#include "x11_host_window.h"
#include "x11_pointer.h"
#include "x11_window_hints.h"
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

std::string QtPlatform::programDirectory() const
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
}

char QtPlatform::pathSeparator() const
{
    return QDir::separator().toLatin1();
}

FileRead QtPlatform::readFile(const std::string &path,
                              const std::function<bool(std::string_view)> &take) const
{
    return QtFiles::read(path, take);
}

std::string QtPlatform::replaceFile(const std::string &path, std::string_view bytes)
{
    return QtFiles::replace(path, bytes);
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

void QtPlatform::endProcess(int status)
{
    std::_Exit(status);
}

void QtPlatform::onTerminationRequest(std::function<void()> handler)
{
    // One pipe and one set of signal handlers for the whole process, whoever asks.
    if (!m_terminationSignals)
        m_terminationSignals = std::make_unique<TerminationSignals>();
    m_terminationSignals->setHandler(std::move(handler));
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
    return std::make_unique<QtSaverView>(form1, createQtSpriteLayer);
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
