/*
 * Watches a window by its id and passes on its resizes and its end. Instances come from open
 * alone; they hold Qt's connection without closing it, and destroying one leaves the window itself
 * in place.
 */
#pragma once

#include "host_window.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <memory>

class X11HostWindow : public HostWindow, public QAbstractNativeEventFilter
{
public:
    // Null when no window of that id exists on our X server.
    static std::unique_ptr<X11HostWindow> open(std::uintptr_t id);
    ~X11HostWindow() override;

    std::uintptr_t id() const override { return m_window; }
    Size size() const override { return m_size; }
    // Holds one handler: a later call replaces it, and the current size is not reported on
    // registration.
    void onResized(std::function<void(Size)> handler) override { m_resized = std::move(handler); }
    void onDestroyed(std::function<void()> handler) override { m_destroyed = std::move(handler); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    X11HostWindow(xcb_connection_t *connection, xcb_window_t window, Size size);

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    Size m_size;
    std::function<void(Size)> m_resized;
    std::function<void()> m_destroyed;
};
