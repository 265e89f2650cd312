#pragma once

#include "geometry.h"
#include "xcb_connection.h"

#include <functional>

// The root window of the X screen, whatever RandR lists on it: a server may list no monitor at
// all, and the root is still all that it shows.
class XcbRootWindow : private XcbConnection::Handler
{
public:
    explicit XcbRootWindow(XcbConnection &connection);
    ~XcbRootWindow();
    XcbRootWindow(const XcbRootWindow &) = delete;
    XcbRootWindow &operator=(const XcbRootWindow &) = delete;

    Size size() const { return m_size; }
    // From now on the root's children report their mapping, stacking and destruction too.
    void watchChildren();
    void onResized(std::function<void()> handler) { m_resized = std::move(handler); }

private:
    void handle(const xcb_generic_event_t &event) override;

    XcbConnection &m_connection;
    Size m_size;
    std::function<void()> m_resized;
};
