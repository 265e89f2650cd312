#pragma once

#include "desktop.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

// A private X server (Xvfb) for one test, and the harness's own connection to it.
//
// The server is started with -displayfd, so that tests running side by side never share a
// display number, and with -noreset, because a server that resets when its last client leaves
// also moves the pointer. Everything it starts dies with the test process, even when a test
// aborts: the destructor kills the server, and the kernel kills it should the test crash.
class VirtualDisplay : public Desktop
{
public:
    // A second size gives the server a second X screen, ":N.1", beside the first. Every screen
    // has `depth` bits a pixel: 24 is true colour, 8 a palette of 256 colours.
    explicit VirtualDisplay(QSize size = {800, 600}, QSize secondScreen = {}, int depth = 24);
    ~VirtualDisplay() override;
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // False when the server did not come up; errorString() says why.
    bool isReady() const override { return m_connection != nullptr; }
    QString errorString() const override { return m_error; }

    // ":N", for DISPLAY.
    QString name() const { return m_name; }
    QSize size() const { return m_size; }
    // The bottom-left pixel, where the saver parks the pointer.
    QPoint bottomLeft() const { return {0, m_size.height() - 1}; }
    xcb_connection_t *connection() const { return m_connection; }
    // The root window of the X screen numbered so.
    xcb_window_t root(int screen = 0) const;

    // DISPLAY, and Qt's xcb platform whatever the test's own environment says.
    QProcessEnvironment programEnvironment() const override;

    // The resource database that programs read their settings from, as xrdb sets it:
    // "Xft.dpi:\t192\n" asks them to scale by two.
    bool setResources(const QByteArray &resources);

    // Runs an X client of the system's (xrandr, import) on this display until it ends; true when
    // it ended with status 0. Its standard output goes to output, where one is given.
    bool runClient(const QString &program, const QStringList &arguments,
                   QByteArray *output = nullptr) const;

    // The first X screen.
    QList<Output> outputs() const override;
    // The current screen's pixels, read back from the server (null on failure).
    QImage screenshot() const override;

    void kill() override;
    // The server stops (SIGSTOP) or goes on (SIGCONT), as under a debugger: its clients' requests
    // wait unanswered meanwhile. True when the signal was sent.
    bool pauseServer(bool paused);

private:
    QSize m_size;
    QProcess m_server;
    QString m_name;
    QString m_error;
    xcb_connection_t *m_connection = nullptr;
};
