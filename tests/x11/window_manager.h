#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <functional>

class VirtualDisplay;

// A real window manager (openbox) on a virtual display, and with it, when asked, a compositor
// (picom), as on a user's desktop:
//
//     WindowManager manager(display, WindowManager::Compositor::Picom);
//     QVERIFY2(manager.isReady(), qPrintable(manager.errorString()));
//     manager.makeFullScreenAbove(window);               // wmctrl -b add,fullscreen,above
//
// Both run on configurations of their own, so that nothing in the user's home changes them:
// openbox closes the active window on Alt+F4 and focuses each new one, and picom draws no
// shadows and fades nothing. The constructor returns once each has shown on the server that it
// runs: openbox by naming its check window on the root and then taking on a window of the
// harness's own, picom by owning the compositing manager's selection. Both die with the object
// or, should the test crash, with the test.
class WindowManager
{
public:
    enum class Compositor { None, Picom };

    explicit WindowManager(const VirtualDisplay &display, Compositor compositor = Compositor::None);
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    bool isReady() const { return m_ready; }
    // Why it is not ready, with what the programs wrote to their error output.
    QString errorString() const { return m_error; }

    // Asks the window manager to make the window full screen and keep it above the others, as
    // a user does with wmctrl, and waits until the window's state says both.
    bool makeFullScreenAbove(xcb_window_t window);

private:
    bool start(QProcess &process, const QString &program, const QStringList &arguments);
    bool waitForNewWindowsToBeTakenOn();
    bool waitUntil(const std::function<bool()> &condition, QProcess &process, const QString &what);
    void stop(QProcess &process);

    const VirtualDisplay &m_display;
    QTemporaryDir m_home;
    QProcess m_openbox;
    QProcess m_picom;
    bool m_ready = false;
    QString m_error;
};
