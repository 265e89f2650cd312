#include "xcb_instance_claim.h"

#include "xcb_connection.h"

#include <cstdlib>

XcbInstanceClaim::XcbInstanceClaim(XcbConnection &connection, const std::string &scope)
{
    xcb_connection_t *c = connection.get();
    const std::string name = "_VELMORA_INSTANCE" + (scope.empty() ? "" : '_' + scope);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, false, std::uint16_t(name.size()), name.data()), nullptr);
    if (!atom)
        return;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    // The owner: a window of ours that is never shown.
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, connection.root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // Asking and taking in one grab of the server, so that of savers started together exactly
    // one finds the selection free: taking it unasked would take it from another.
    xcb_grab_server(c);
    xcb_get_selection_owner_reply_t *current
            = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    m_heldElsewhere = current && current->owner != XCB_NONE;
    std::free(current);
    if (!m_heldElsewhere)
        xcb_set_selection_owner(c, owner, selection, XCB_CURRENT_TIME);
    xcb_ungrab_server(c);
    xcb_flush(c);
}
