#include "xcb_input_grab.h"

#include "termination_signals.h"

#include <cstdlib>
#include <poll.h>

namespace {

constexpr int Attempts = 20;
constexpr int RetryMilliseconds = 50;

template<typename Reply> bool succeeded(Reply *reply)
{
    const bool taken = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    return taken;
}

bool grabKeyboard(xcb_connection_t *c, xcb_window_t window)
{
    // A grab leaves the focus alone, so it is back where it was when we end.
    xcb_grab_keyboard_reply_t *reply
            = xcb_grab_keyboard_reply(c,
                                      xcb_grab_keyboard(c, false, window, XCB_CURRENT_TIME,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                      nullptr);
    return succeeded(reply);
}

bool grabPointer(xcb_connection_t *c, xcb_window_t window)
{
    // Every press and move comes to the window, wherever it is and whatever lies beneath.
    xcb_grab_pointer_reply_t *reply = xcb_grab_pointer_reply(
            c,
            xcb_grab_pointer(
                    c, false, window, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_POINTER_MOTION,
                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
    return succeeded(reply);
}

// Waits for the next attempt unless a termination request comes first.
bool terminationRequestedWhileWaiting()
{
    pollfd signals = {terminationSignalDescriptor(), POLLIN, 0};
    return ::poll(&signals, 1, RetryMilliseconds) > 0;
}

} // namespace

InputGrab grabInput(xcb_connection_t *connection, xcb_window_t window)
{
    for (int attempt = 1;; ++attempt) {
        const bool keyboard = grabKeyboard(connection, window);
        if (keyboard && grabPointer(connection, window))
            return InputGrab::Taken;
        if (attempt == Attempts)
            return keyboard ? InputGrab::PointerHeldElsewhere : InputGrab::KeyboardHeldElsewhere;
        if (terminationRequestedWhileWaiting())
            return InputGrab::Interrupted;
    }
}
