#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class VirtualDisplay;

// i3 on a virtual display as on a fresh account's first login: its bar (i3bar, fed by i3status)
// along the bottom edge and its first-run configuration wizard, which asks for the keyboard. It
// runs on a configuration of its own that holds just those, so that nothing else of the system's
// starts, and dies with the object or, should the test crash, with the test.
class I3Session
{
public:
    // Returns once its bar shows, or when it gave up.
    explicit I3Session(const VirtualDisplay &display);
    ~I3Session();
    I3Session(const I3Session &) = delete;
    I3Session &operator=(const I3Session &) = delete;

    bool isReady() const { return m_ready; }
    // Why it is not ready, with what i3 wrote to its error output.
    QString errorString() const { return m_error; }

private:
    QTemporaryDir m_home;
    QProcess m_i3;
    bool m_ready = false;
    QString m_error;
};
