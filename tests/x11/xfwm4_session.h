#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class VirtualDisplay;

// Xfce's window manager on a virtual display, its compositor on as Xfce starts it, with a session
// bus of its own for its settings (xfconf, which the bus starts). Everything dies with the object
// or, should the test crash, with the test.
class Xfwm4Session
{
public:
    // Returns once it manages the display, or when it gave up.
    explicit Xfwm4Session(const VirtualDisplay &display);
    ~Xfwm4Session();
    Xfwm4Session(const Xfwm4Session &) = delete;
    Xfwm4Session &operator=(const Xfwm4Session &) = delete;

    bool isReady() const { return m_ready; }
    // Why it is not ready, with what it wrote to its error output.
    QString errorString() const { return m_error; }

private:
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_xfwm4;
    bool m_ready = false;
    QString m_error;
};
