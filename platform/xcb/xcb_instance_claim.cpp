#include "xcb_instance_claim.h"

#include <xcb/xcbext.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// The owner the answer names, XCB_NONE for none or no answer.
xcb_window_t ownerIn(void *answer)
{
    const auto *reply = static_cast<xcb_get_selection_owner_reply_t *>(answer);
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(answer);
    return owner;
}

bool markedIn(void *answer)
{
    auto *mark = static_cast<xcb_get_property_reply_t *>(answer);
    const bool marked = mark && mark->type == XCB_ATOM_CARDINAL && mark->format == 32
            && xcb_get_property_value_length(mark) == 4;
    std::free(answer);
    return marked;
}

// Empty while the answer has not come; an error comes as a null answer.
std::optional<void *> answerTo(xcb_connection_t *connection, unsigned int asked)
{
    void *answer = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (!xcb_poll_for_reply(connection, asked, &answer, &error))
        return std::nullopt;
    std::free(error);
    return answer;
}

} // namespace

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
    // Before the event loop runs, the answers are waited for.
    const xcb_window_t owner = ownerIn(xcb_wait_for_reply(c, askForTheClaim(), nullptr));
    m_heldElsewhere
            = owner != XCB_NONE && markedIn(xcb_wait_for_reply(c, askForTheMark(owner), nullptr));
    decide(m_heldElsewhere);
    if (!m_heldElsewhere)
        connection.addHandler(*this);
}

XcbInstanceClaim::~XcbInstanceClaim()
{
    m_connection.removeHandler(*this);
}

unsigned int XcbInstanceClaim::askForTheClaim()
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
    xcb_grab_server(c);
    return xcb_get_selection_owner(c, m_selection).sequence;
}

unsigned int XcbInstanceClaim::askForTheMark(xcb_window_t window)
{
    xcb_connection_t *c = m_connection.get();
    return xcb_get_property(c, false, window, m_selection, XCB_ATOM_CARDINAL, 0, 1).sequence;
}

void XcbInstanceClaim::decide(bool instanceOwns)
{
    xcb_connection_t *c = m_connection.get();
    if (!instanceOwns)
        xcb_set_selection_owner(c, m_owner, m_selection, XCB_CURRENT_TIME);
    xcb_ungrab_server(c);
    xcb_flush(c);
}

void XcbInstanceClaim::settle()
{
    xcb_connection_t *c = m_connection.get();
    if (m_ownerAsked) {
        const std::optional<void *> answer = answerTo(c, *m_ownerAsked);
        if (!answer)
            return;
        m_ownerAsked.reset();
        const xcb_window_t owner = ownerIn(*answer);
        if (owner == XCB_NONE)
            return decide(false);
        m_markAsked = askForTheMark(owner);
    }
    if (m_markAsked) {
        const std::optional<void *> answer = answerTo(c, *m_markAsked);
        if (!answer)
            return;
        m_markAsked.reset();
        decide(markedIn(*answer));
    }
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
            m_ownerAsked = askForTheClaim();
        return;
    }
    default:
        return;
    }
}
