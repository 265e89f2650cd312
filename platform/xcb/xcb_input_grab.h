#pragma once

#include "event_loop.h"
#include "xcb_connection.h"
#include "xcb_pointer.h"

#include <xcb/xcb.h>

#include <functional>
#include <optional>

enum class InputGrab {
    Taken,
    KeyboardHeldElsewhere,
    PointerHeldElsewhere,
};

// The keyboard and the pointer for a window alone, so that no key or click reaches another
// program and no grab of another's keeps the saver from ending. Another client may hold a grab
// for a moment (a menu closing, a button still down), so, as lockers do, this tries again for
// about a second before it gives up. Nothing waits: each answer is taken when it has come, and
// the next try is a timer of the loop's, which serves a termination request meanwhile.
class XcbInputGrab : private XcbConnection::Handler
{
public:
    // done runs once, from the loop, with the outcome and, once both are taken, where the
    // pointer was then (empty should the server not say).
    using Done = std::function<void(InputGrab, std::optional<XcbPointer::Place>)>;
    XcbInputGrab(XcbConnection &connection, EventLoop &loop, xcb_window_t window, Done done);
    ~XcbInputGrab();
    XcbInputGrab(const XcbInputGrab &) = delete;
    XcbInputGrab &operator=(const XcbInputGrab &) = delete;

private:
    void handle(const xcb_generic_event_t &) override { }
    void settle() override;
    void attempt();
    // Empty while the answer to `asked` has not come; else whether the grab was given.
    std::optional<bool> answer(unsigned int asked);
    void failed(InputGrab outcome);
    void finish(InputGrab outcome, std::optional<XcbPointer::Place> pointer = {});

    XcbConnection &m_connection;
    EventLoop &m_loop;
    xcb_window_t m_window;
    Done m_done;
    int m_attempts = 0;
    std::optional<unsigned int> m_keyboardAsked;
    std::optional<unsigned int> m_pointerAsked;
    std::optional<unsigned int> m_placeAsked;
    EventLoop::TimerId m_timer = 0;
};
