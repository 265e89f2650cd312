#pragma once

#include <QList>
#include <QRect>
#include <QRgb>
#include <QString>

#include <xcb/xcb.h>

#include <optional>

// A plain top-level window of the test's own, made through a connection of its own, as a
// screen-saver daemon makes the window that it hands to a saver. Where no window manager runs
// (a WindowManager starts one), the window shows at once where and as large as asked, filled
// with its background colour wherever nothing covers it. A popup (a notification, a tooltip, a
// menu) is override-redirect: it shows at once under a window manager too, which neither frames
// nor stacks it. It is destroyed by destroy() or, at the latest, when the object dies.
class TestWindow
{
public:
    enum class Kind { TopLevel, Popup };

    TestWindow(const QString &displayName, QRect geometry, QRgb background,
               Kind kind = Kind::TopLevel);
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    // False when the connection failed or the window could not be made and mapped.
    bool isReady() const { return m_window != XCB_NONE; }
    xcb_window_t id() const { return m_window; }
    // The id as the daemons write it into XSCREENSAVER_WINDOW ("0x..."), or in decimal.
    QString hexId() const;
    QString decimalId() const;
    // In screen pixels; follows resize().
    QRect geometry() const { return m_geometry; }

    // Mapped and so on the screen, unless other windows cover it; a window manager maps a
    // top-level window some time after it asked.
    bool isShown();

    // Puts itself back above every other shown window whenever one comes over it, as a program
    // does that means to stay on top, until none has for that long; returns how often it had to,
    // or nothing when others still came over it after a good while or the server could not tell.
    std::optional<int> keepOnTop(int quietMilliseconds);

    // Each waits until the server has done it.
    bool raise();
    bool resize(QSize size);
    bool destroy();

    // From now on the window counts the key presses it gets, as a program with the keyboard
    // focus would see them.
    bool listenForKeys();
    // The key presses counted so far; waits for the server first. Nothing on failure.
    std::optional<int> keyPresses();

    // The geometries of the windows inside this one (a hosted saver's own), relative to it;
    // nothing when the server cannot tell.
    std::optional<QList<QRect>> children();

private:
    bool roundTrip();

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    QRect m_geometry;
    int m_keyPresses = 0;
};
