#pragma once

#include <xcb/xcb.h>

#include <string>

class XcbConnection;

// A claim on the display itself: the ownership of a selection named for the program and the
// scope, which the X server keeps while this connection lives and drops when it closes, however
// the process ends. So it is the display that counts, not how DISPLAY names it, and nothing is
// left behind.
class XcbInstanceClaim
{
public:
    XcbInstanceClaim(XcbConnection &connection, const std::string &scope);

    // True only when another client owns it; a claim the server refuses is held by no one.
    bool heldElsewhere() const { return m_heldElsewhere; }

private:
    bool m_heldElsewhere = false;
};
