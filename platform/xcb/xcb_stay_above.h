#pragma once

#include "xcb_connection.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

class XcbRootWindow;

// Keeps a window of the root above every other that is mapped or raised over it afterwards:
// override-redirect popups (notifications, tooltips, menus) and, with no window manager to stack
// them, ordinary windows too. A window put back over it again and again within a moment belongs
// to a client that means to stay on top as well; it is left there, rather than fought over.
class XcbStayAbove : private XcbConnection::Handler
{
public:
    XcbStayAbove(XcbConnection &connection, XcbRootWindow &root, xcb_window_t window);
    ~XcbStayAbove();
    XcbStayAbove(const XcbStayAbove &) = delete;
    XcbStayAbove &operator=(const XcbStayAbove &) = delete;

private:
    struct Rival
    {
        std::chrono::steady_clock::time_point since;
        int raises = 0;
        bool insists = false;
    };
    struct Asked
    {
        xcb_window_t window;
        unsigned int sequence;
    };

    void handle(const xcb_generic_event_t &event) override;
    void settle() override;
    // Each false while its answer has not come: nothing waits for the server.
    bool takeStackingOrder();
    bool takeWhatShows();
    void goBackOnTop();
    bool insists(xcb_window_t window);

    XcbConnection &m_connection;
    xcb_window_t m_window;
    bool m_stackingChanged = false;
    std::optional<unsigned int> m_stackingAsked;
    // The windows over ours, lowest first, and of those, the ones that show.
    std::vector<Asked> m_aboveAsked;
    std::size_t m_aboveAnswered = 0;
    std::vector<xcb_window_t> m_shownAbove;
    std::unordered_map<xcb_window_t, Rival> m_rivals;
};
