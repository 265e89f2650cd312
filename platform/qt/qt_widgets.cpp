/*
 * Serves the program's messages, setup window, wait pointer and descriptor watches through one
 * QApplication. A watch fires only while Qt dispatches events, whether in run() or in the nested
 * loop of an open message box.
 */
#include "qt_widgets.h"

#include "qt_setup_view.h"
#include "x11_window_hints.h"

#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>

QtWidgets::QtWidgets(int &argc, char **argv)
    : m_application(argc, argv)
{ }

QtWidgets::~QtWidgets() = default;

void QtWidgets::showMessage(const std::string &title, const std::string &text, MessageIcon icon)
{
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

std::unique_ptr<SetupView> QtWidgets::createSetupView(frmConfig &dialog)
{
    // Qt lays widgets out in logical pixels, which it scales to the screen itself.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const TwipsPerPixel scale = screen
            ? twipsPerPixelAt(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY())
            : TwipsPerPixel {};
    return std::make_unique<QtSetupView>(dialog, scale, X11WindowHints::setDialogFrame);
}

void QtWidgets::setWaitPointer(bool waiting)
{
    // Qt keeps override cursors on a stack, so every true needs its own false: two trues and one
    // false leave the wait pointer showing.
    if (waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void QtWidgets::watch(int descriptor, std::function<void()> onReadable)
{
    auto notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    // The notifier is its own context object, so the connection, and the callback moved into it,
    // go when the notifier does.
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [onReadable = std::move(onReadable)] { onReadable(); });
    m_notifiers.push_back(std::move(notifier));
}

int QtWidgets::run()
{
    return QApplication::exec();
}
