#pragma once

#include <xcb/xcb.h>

enum class InputGrab {
    Taken,
    KeyboardHeldElsewhere,
    PointerHeldElsewhere,
    // A termination request came while trying: the event loop has it still.
    Interrupted,
};

// The keyboard and the pointer for window alone, so that no key or click reaches another
// program and no grab of another's keeps the saver from ending. Another client may hold a grab
// for a moment (a menu closing, a button still down), so, as lockers do, this tries again for
// about a second before it gives up.
InputGrab grabInput(xcb_connection_t *connection, xcb_window_t window);
