#pragma once

#include "desktop_area.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <functional>
#include <memory>

// The root window of the X screen, whether or not RandR lists a monitor on it.
class X11RootWindow : public DesktopArea, public QAbstractNativeEventFilter
{
public:
    // Null when the program does not run on X11.
    static std::unique_ptr<X11RootWindow> open();
    ~X11RootWindow() override;

    QSize size() const override;
    void onResized(std::function<void()> handler) override { m_resized = std::move(handler); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    X11RootWindow(xcb_window_t root, QSize pixels);

    xcb_window_t m_root;
    QSize m_pixels;
    std::function<void()> m_resized;
};
