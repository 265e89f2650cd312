#include "xcb_input_grab.h"

#include <xcb/xcbext.h>

#include <chrono>
#include <cstdlib>

namespace {

constexpr int Attempts = 20;
constexpr std::chrono::milliseconds RetryInterval(50);

} // namespace

XcbInputGrab::XcbInputGrab(XcbConnection &connection, EventLoop &loop, xcb_window_t window,
                           Done done)
    : m_connection(connection)
    , m_loop(loop)
    , m_window(window)
    , m_done(std::move(done))
{
    connection.addHandler(*this);
    attempt();
}

XcbInputGrab::~XcbInputGrab()
{
    m_loop.cancelTimer(m_timer);
    m_connection.removeHandler(*this);
}

void XcbInputGrab::attempt()
{
    ++m_attempts;
    // A grab leaves the focus alone, so it is back where it was when we end. The pointer is
    // asked for only once the keyboard is ours, as a grab of it alone would serve no one.
    m_keyboardAsked = xcb_grab_keyboard(m_connection.get(), false, m_window, XCB_CURRENT_TIME,
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)
                              .sequence;
}

void XcbInputGrab::settle()
{
    if (m_keyboardAsked) {
        const std::optional<bool> taken = answer(*m_keyboardAsked);
        if (!taken)
            return;
        m_keyboardAsked.reset();
        if (!*taken)
            return failed(InputGrab::KeyboardHeldElsewhere);
        // Every press and move comes to the window, wherever it is and whatever lies beneath.
        m_pointerAsked
                = xcb_grab_pointer(m_connection.get(), false, m_window,
                                   XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_POINTER_MOTION,
                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                   XCB_CURRENT_TIME)
                          .sequence;
        return;
    }
    if (m_pointerAsked) {
        const std::optional<bool> taken = answer(*m_pointerAsked);
        if (!taken)
            return;
        m_pointerAsked.reset();
        if (!*taken)
            return failed(InputGrab::PointerHeldElsewhere);
        // Where it is to go back to in the end.
        m_placeAsked = XcbPointer::ask(m_connection.get());
    }
    if (m_placeAsked) {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (!xcb_poll_for_reply(m_connection.get(), *m_placeAsked, &reply, &error))
            return;
        m_placeAsked.reset();
        std::free(error);
        finish(InputGrab::Taken, XcbPointer::placeIn(reply));
    }
}

std::optional<bool> XcbInputGrab::answer(unsigned int asked)
{
    void *reply = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (!xcb_poll_for_reply(m_connection.get(), asked, &reply, &error))
        return std::nullopt;
    std::free(error);
    // The keyboard's and the pointer's replies begin alike: the status follows the type.
    const auto *grab = static_cast<xcb_grab_keyboard_reply_t *>(reply);
    const bool taken = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    return taken;
}

void XcbInputGrab::failed(InputGrab outcome)
{
    if (m_attempts == Attempts)
        return finish(outcome);
    m_timer = m_loop.startTimer(RetryInterval, [this] {
        m_timer = 0;
        attempt();
    });
}

void XcbInputGrab::finish(InputGrab outcome, std::optional<XcbPointer::Place> pointer)
{
    // From the loop rather than from inside the handlers' settling, which must not change them.
    m_timer = m_loop.startTimer(std::chrono::milliseconds(0), [this, outcome, pointer] {
        m_timer = 0;
        m_done(outcome, pointer);
    });
}
