#include "xcb_stay_above.h"

#include "xcb_root_window.h"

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
        if (destroy.event == root)
            m_rivals.erase(destroy.window);
        return;
    }
    default:
        return;
    }
}

void XcbStayAbove::eventsHandled()
{
    if (!m_stackingChanged)
        return;
    m_stackingChanged = false;
    bool covered = false;
    std::optional<xcb_window_t> givenWay;
    for (const xcb_window_t window : shownAbove()) {
        if (insists(window)) {
            givenWay = window;
            break;
        }
        covered = true;
    }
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

std::vector<xcb_window_t> XcbStayAbove::shownAbove()
{
    xcb_connection_t *c = m_connection.get();
    xcb_generic_error_t *error = nullptr;
    xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(c, xcb_query_tree(c, m_connection.root()), &error);
    std::free(error);
    if (!tree)
        return {};
    // Bottom first.
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const xcb_window_t *end = children + xcb_query_tree_children_length(tree);
    const xcb_window_t *ours = std::find(children, end, m_window);
    const std::vector<xcb_window_t> above(ours == end ? end : ours + 1, end);
    std::free(tree);

    // Asked all at once, so that they cost one round trip together.
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(above.size());
    for (const xcb_window_t window : above)
        cookies.push_back(xcb_get_window_attributes(c, window));
    std::vector<xcb_window_t> shown;
    for (std::size_t i = 0; i < above.size(); ++i) {
        xcb_get_window_attributes_reply_t *attributes
                = xcb_get_window_attributes_reply(c, cookies[i], &error);
        std::free(error);
        // An InputOnly window shows nothing, whatever lies above.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
            && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            shown.push_back(above[i]);
        std::free(attributes);
    }
    return shown;
}

bool XcbStayAbove::insists(xcb_window_t window)
{
    Rival &rival = m_rivals[window];
    if (rival.insists)
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (rival.raises == 0 || now - rival.since > RivalrySpan) {
        rival.since = now;
        rival.raises = 0;
    }
    rival.insists = ++rival.raises > RaisesBeforeGivingWay;
    return rival.insists;
}
