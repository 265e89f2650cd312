/*
 * A host window on X11, whose size is kept from the server's events, so that asking for it costs
 * no round trip.
 */
#pragma once

#include "host_window.h"
#include "xcb_connection.h"

#include <memory>

class XcbHostWindow : public HostWindow, private XcbConnection::Handler
{
public:
    // Null when no window of that id exists on our X server.
    static std::unique_ptr<XcbHostWindow> open(XcbConnection &connection, std::uintptr_t id);
    ~XcbHostWindow() override;

    std::uintptr_t id() const override { return m_window; }
    Size size() const override { return m_size; }
    // One handler is held at a time: setting another replaces it, and without one the size is
    // still tracked.
    void onResized(std::function<void(Size)> handler) override { m_resized = std::move(handler); }
    void onDestroyed(std::function<void()> handler) override { m_destroyed = std::move(handler); }

private:
    XcbHostWindow(XcbConnection &connection, xcb_window_t window, Size size);
    void handle(const xcb_generic_event_t &event) override;

    // Used again in the destructor, so the connection must outlive this object.
    XcbConnection &m_connection;
    xcb_window_t m_window;
    Size m_size;
    std::function<void(Size)> m_resized;
    std::function<void()> m_destroyed;
};
