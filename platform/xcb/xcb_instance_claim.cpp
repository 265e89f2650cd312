#include "xcb_instance_claim.h"

#include <cstdlib>
#include <unistd.h>

XcbInstanceClaim::XcbInstanceClaim(XcbConnection &connection, const std::string &scope)
    : m_connection(connection)
{
    xcb_connection_t *c = connection.get();
    const std::string name = "_VELMORA_INSTANCE" + (scope.empty() ? "" : '_' + scope);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, false, std::uint16_t(name.size()), name.data()), nullptr);
    if (!atom)
        return;
    m_selection = atom->atom;
    std::free(atom);
    m_heldElsewhere = !claim();
    if (!m_heldElsewhere)
        connection.addHandler(*this);
}

XcbInstanceClaim::~XcbInstanceClaim()
{
    m_connection.removeHandler(*this);
}

bool XcbInstanceClaim::claim()
{
    xcb_connection_t *c = m_connection.get();
    // The owner: a window of ours that is never shown, marked as an instance's by a property
    // named like the selection, and watched, so that we learn when someone destroys it.
    m_owner = xcb_generate_id(c);
    const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_owner, m_connection.root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
    const std::uint32_t processId = std::uint32_t(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_owner, m_selection, XCB_ATOM_CARDINAL, 32, 1,
                        &processId);
    // Asking and taking in one grab of the server, so that of savers started together exactly
    // one finds the selection free: taking it unasked would take it from another.
    xcb_grab_server(c);
    xcb_get_selection_owner_reply_t *current
            = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr);
    const bool taken = current && current->owner != XCB_NONE && isInstance(current->owner);
    std::free(current);
    if (!taken)
        xcb_set_selection_owner(c, m_owner, m_selection, XCB_CURRENT_TIME);
    xcb_ungrab_server(c);
    xcb_flush(c);
    return !taken;
}

bool XcbInstanceClaim::isInstance(xcb_window_t window)
{
    xcb_connection_t *c = m_connection.get();
    xcb_get_property_reply_t *mark = xcb_get_property_reply(
            c, xcb_get_property(c, false, window, m_selection, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    const bool marked = mark && mark->type == XCB_ATOM_CARDINAL && mark->format == 32
            && xcb_get_property_value_length(mark) == 4;
    std::free(mark);
    return marked;
}

void XcbInstanceClaim::handle(const xcb_generic_event_t &event)
{
    switch (event.response_type & ~0x80) {
    case XCB_SELECTION_CLEAR: {
        // No instance takes an owned claim: whoever took it is none, and it is taken back.
        const auto &clear = reinterpret_cast<const xcb_selection_clear_event_t &>(event);
        if (clear.selection == m_selection && clear.owner == m_owner) {
            xcb_set_selection_owner(m_connection.get(), m_owner, m_selection, XCB_CURRENT_TIME);
            xcb_flush(m_connection.get());
        }
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        // The server dropped the claim with the window. Should another instance have come in
        // between, it runs beside this one.
        const auto &destroy = reinterpret_cast<const xcb_destroy_notify_event_t &>(event);
        if (destroy.window == m_owner)
            claim();
        return;
    }
    default:
        return;
    }
}
