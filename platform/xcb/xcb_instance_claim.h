#pragma once

#include "xcb_connection.h"

#include <xcb/xcb.h>

#include <optional>
#include <string>

// A claim on the display itself: the ownership of a selection named for the program and the
// scope, which the X server keeps while this connection lives and drops when it closes, however
// the process ends. So it is the display that counts, not how DISPLAY names it, and nothing is
// left behind.
//
// X lets any client destroy any window and take any selection. So the owner window carries a
// mark of ours, an owner without it counts as no instance, and a claim taken from us or voided
// by destroying our window is made again at once: from the event loop, the answers taken as
// they come, while nothing waits for them.
class XcbInstanceClaim : private XcbConnection::Handler
{
public:
    XcbInstanceClaim(XcbConnection &connection, const std::string &scope);
    ~XcbInstanceClaim();
    XcbInstanceClaim(const XcbInstanceClaim &) = delete;
    XcbInstanceClaim &operator=(const XcbInstanceClaim &) = delete;

    // True only when another instance owns it; a claim the server refuses is held by no one.
    bool heldElsewhere() const { return m_heldElsewhere; }

private:
    void handle(const xcb_generic_event_t &event) override;
    void settle() override;
    // With a new owner window, and the server held for the asking and the taking, as of savers
    // started together exactly one must find the selection free: taking it unasked would take
    // it from another. Returns the question for the present owner.
    unsigned int askForTheClaim();
    unsigned int askForTheMark(xcb_window_t window);
    // Takes the claim unless `instanceOwns`, and lets the server go.
    void decide(bool instanceOwns);

    XcbConnection &m_connection;
    xcb_atom_t m_selection = XCB_NONE;
    xcb_window_t m_owner = XCB_NONE;
    bool m_heldElsewhere = false;
    // While the claim is made again: the question on its way.
    std::optional<unsigned int> m_ownerAsked;
    std::optional<unsigned int> m_markAsked;
};
