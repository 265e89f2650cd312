/*
 * Keeps one root child uppermost by asking the X server, in rounds, what lies over it. Events only
 * flag that the stacking may have changed; settle() carries a round from the root's child list
 * through the attributes of each window above ours to a restack request, if one is needed. A step
 * whose reply is still out ends the call, and the next settle() resumes there. Only one round runs
 * at a time, since the members holding its progress are shared by all steps.
 */
#include "xcb_stay_above.h"

#include "xcb_root_window.h"

#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// Raised over more often than this within the span, a window belongs to a client that puts
// itself back on top each time: a second saver, a locker. One more raise would start a fight.
constexpr int RaisesBeforeGivingWay = 3;
constexpr std::chrono::seconds RivalrySpan(1);

} // namespace

XcbStayAbove::XcbStayAbove(XcbConnection &connection, XcbRootWindow &root, xcb_window_t window)
    : m_connection(connection)
    , m_window(window)
{
    root.watchChildren();
    connection.addHandler(*this);
    // What mapped while the grabs were being taken may lie over it already.
    m_stackingChanged = true;
}

XcbStayAbove::~XcbStayAbove()
{
    m_connection.removeHandler(*this);
}

void XcbStayAbove::handle(const xcb_generic_event_t &event)
{
    const xcb_window_t root = m_connection.root();
    // The top bit marks an event that a client sent with SendEvent; without it both kinds compare
    // equal to the XCB constants.
    switch (event.response_type & ~0x80) {
    case XCB_MAP_NOTIFY: {
        const auto &map = reinterpret_cast<const xcb_map_notify_event_t &>(event);
        if (map.event == root && map.window != m_window)
            m_stackingChanged = true;
        return;
    }
    case XCB_CONFIGURE_NOTIFY: {
        // Ours too: another client may have lowered it.
        const auto &configure = reinterpret_cast<const xcb_configure_notify_event_t &>(event);
        // The root's own configure event tells of its size, not of the order of its children.
        if (configure.event == root && configure.window != root)
            m_stackingChanged = true;
        return;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto &circulate = reinterpret_cast<const xcb_circulate_notify_event_t &>(event);
        if (circulate.event == root)
            m_stackingChanged = true;
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto &destroy = reinterpret_cast<const xcb_destroy_notify_event_t &>(event);
        // The server may give the id to a new window, which must not inherit the old one's count.
        if (destroy.event == root)
            m_rivals.erase(destroy.window);
        return;
    }
    default:
        return;
    }
}

void XcbStayAbove::settle()
{
    if (m_stackingAsked && !takeStackingOrder())
        return;
    if (m_aboveAnswered < m_aboveAsked.size() && !takeWhatShows())
        return;
    if (!m_aboveAsked.empty()) {
        goBackOnTop();
        m_aboveAsked.clear();
        m_aboveAnswered = 0;
        m_shownAbove.clear();
    }
    // Changes while the answers were on their way are asked about anew.
    if (m_stackingChanged) {
        // Cleared before the request goes out, so a change reported later sets it again and leads
        // to another round.
        m_stackingChanged = false;
        m_stackingAsked = xcb_query_tree(m_connection.get(), m_connection.root()).sequence;
    }
}

bool XcbStayAbove::takeStackingOrder()
{
    xcb_connection_t *c = m_connection.get();
    void *answer = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (!xcb_poll_for_reply(c, *m_stackingAsked, &answer, &error))
        return false;
    // A failed request is over as well; keeping its number would have it polled again.
    m_stackingAsked.reset();
    std::free(error);
    auto *tree = static_cast<xcb_query_tree_reply_t *>(answer);
    if (!tree)
        return true;
    // Bottom first.
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const xcb_window_t *end = children + xcb_query_tree_children_length(tree);
    const xcb_window_t *ours = std::find(children, end, m_window);
    // With children A, ours, B, C this asks about B and C. When ours is not among them, it asks
    // nothing. All requests leave before any reply is read, so they share one round trip.
    for (const xcb_window_t *above = ours == end ? end : ours + 1; above != end; ++above)
        m_aboveAsked.push_back({*above, xcb_get_window_attributes(c, *above).sequence});
    std::free(tree);
    return true;
}

bool XcbStayAbove::takeWhatShows()
{
    xcb_connection_t *c = m_connection.get();
    // The position is a member because a reply can be fetched only once: after an early return the
    // loop goes on with the first one outstanding.
    for (; m_aboveAnswered < m_aboveAsked.size(); ++m_aboveAnswered) {
        const Asked &asked = m_aboveAsked[m_aboveAnswered];
        void *answer = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (!xcb_poll_for_reply(c, asked.sequence, &answer, &error))
            return false;
        std::free(error);
        // Null when the window was destroyed in the meantime; it is then passed over.
        const auto *attributes = static_cast<xcb_get_window_attributes_reply_t *>(answer);
        // An InputOnly window shows nothing, whatever lies beneath.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
            && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            m_shownAbove.push_back(asked.window);
        std::free(answer);
    }
    return true;
}

void XcbStayAbove::goBackOnTop()
{
    bool covered = false;
    std::optional<xcb_window_t> givenWay;
    // Lowest first, so the search can stop at the first window that insists: ours goes beneath it
    // and thus beneath all above it. With A, B, C shown and B insisting, ours lands between A and
    // B, and C is not counted.
    for (const xcb_window_t window : m_shownAbove) {
        if (insists(window)) {
            givenWay = window;
            break;
        }
        covered = true;
    }
    // Our own restacking is reported back and starts another round. That one finds nothing over
    // ours, or an insisting window lowest, and sends nothing, which ends the cycle.
    if (!covered)
        return;
    if (givenWay) {
        const std::uint32_t values[] = {*givenWay, XCB_STACK_MODE_BELOW};
        xcb_configure_window(m_connection.get(), m_window,
                             XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        return;
    }
    const std::uint32_t values[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(m_connection.get(), m_window, XCB_CONFIG_WINDOW_STACK_MODE, values);
}

bool XcbStayAbove::insists(xcb_window_t window)
{
    Rival &rival = m_rivals[window];
    if (rival.insists)
        return true;
    const auto now = std::chrono::steady_clock::now();
    // The span runs from its first raise and does not slide with later ones.
    if (rival.raises == 0 || now - rival.since > RivalrySpan) {
        rival.since = now;
        rival.raises = 0;
    }
    // Raises at 0, 0.2, 0.4 and 0.6 seconds count 1, 2, 3, 4, and the fourth makes the window
    // insist until it is destroyed. Had the fourth come at 1.5 seconds, it would have counted as 1
    // again.
    rival.insists = ++rival.raises > RaisesBeforeGivingWay;
    return rival.insists;
}
