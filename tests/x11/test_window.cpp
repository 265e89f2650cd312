/*
 * Opens a raw xcb connection for each window, so the window lives and dies with its object and its
 * events mix with no other client's. The constructor sets `m_window` last, and a value other than
 * XCB_NONE is what most methods check before they talk to the server. Changes are sent as requests
 * without replies, then `roundTrip` waits until the server has dealt with them, so a caller may
 * look at the screen straight afterwards. Key presses pile up in the connection's event queue
 * until `keyPresses` drains it into a running total.
 */
#include "test_window.h"

#include "deadlines.h"
#include "window_manager_requests.h"

#include <QElapsedTimer>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace {

struct FreeReply
{
    // xcb allocates replies with malloc, so they must go back through free; the default deleter of
    // unique_ptr would call delete on them.
    void operator()(void *reply) const { std::free(reply); }
};

template<typename Reply> using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

} // namespace

TestWindow::TestWindow(const QString &displayName, QRect geometry, QRgb background, Kind kind)
    : m_geometry(geometry)
{
    xcb_connection_t *connection = xcb_connect(displayName.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns an object even when it fails, and that object must be disconnected
        // too. Leaving `m_connection` null keeps the destructor from doing it twice.
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // On the 24-bit true-colour screens of the virtual displays a pixel is 0xRRGGBB.
    const std::uint32_t values[] = {background & 0xffffffu, kind == Kind::Popup};
    // The server reads the values in the order of the mask's bits, lowest first: the background
    // pixel, then override-redirect. Swapping the two entries of `values` would give a popup the
    // background 1.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root,
                      std::int16_t(geometry.x()), std::int16_t(geometry.y()),
                      std::uint16_t(geometry.width()), std::uint16_t(geometry.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window);
    // Nothing has been sent for certain until a reply is awaited. If the connection breaks here,
    // `m_window` stays XCB_NONE and the object counts as not ready.
    if (!roundTrip())
        return;
    m_window = window;
}

TestWindow::~TestWindow()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

QString TestWindow::hexId() const
{
    return QStringLiteral("0x") + QString::number(m_window, 16);
}

QString TestWindow::decimalId() const
{
    return QString::number(m_window);
}

bool TestWindow::isShown()
{
    if (!isReady())
        return false;
    const ReplyPointer<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(
                    m_connection, xcb_get_window_attributes(m_connection, m_window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<int> TestWindow::keepOnTop(int quietMilliseconds)
{
    if (!isReady())
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    int raises = 0;
    // Two clocks run: `quiet` starts again at each raise, while `watched` limits the whole wait. A
    // quiet time longer than SoonMilliseconds could therefore never be reached and would give
    // nothing.
    QElapsedTimer watched;
    watched.start();
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < quietMilliseconds) {
        if (watched.elapsed() > SoonMilliseconds)
            return std::nullopt;
        const std::optional<QList<xcb_window_t>> shown = shownTopLevels(m_connection, root);
        if (!shown)
            return std::nullopt;
        // The last entry is taken as the topmost window. The raise travels ahead of the next
        // pass's query on the same connection, so that query already sees the new order and one
        // intruder is not counted twice.
        if (shown->isEmpty() || shown->last() != m_window) {
            const std::uint32_t values[] = {XCB_STACK_MODE_ABOVE};
            xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_STACK_MODE, values);
            ++raises;
            quiet.restart();
        }
        QTest::qWait(1);
    }
    return raises;
}

bool TestWindow::raise()
{
    if (!isReady())
        return false;
    const std::uint32_t values[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_STACK_MODE, values);
    return roundTrip();
}

bool TestWindow::resize(QSize size)
{
    if (!isReady())
        return false;
    const std::uint32_t values[] = {std::uint32_t(size.width()), std::uint32_t(size.height())};
    xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    if (!roundTrip())
        return false;
    // Changed only after the reply, so a failed resize leaves the old geometry in place.
    m_geometry.setSize(size);
    return true;
}

bool TestWindow::destroy()
{
    if (!isReady())
        return false;
    xcb_destroy_window(m_connection, m_window);
    // Cleared before the wait, so even when that fails the object is no longer ready and a second
    // destroy() returns false without sending a dead id.
    m_window = XCB_NONE;
    return roundTrip();
}

std::optional<QList<QRect>> TestWindow::children()
{
    if (!isReady())
        return std::nullopt;
    const ReplyPointer<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_window), nullptr));
    if (!tree)
        return std::nullopt;
    QList<QRect> geometries;
    const xcb_window_t *child = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const ReplyPointer<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(
                m_connection, xcb_get_geometry(m_connection, child[i]), nullptr));
        // A child that goes away between the tree query and this one makes the whole answer
        // nothing, rather than a list that is short by one.
        if (!geometry)
            return std::nullopt;
        geometries.append(QRect(geometry->x, geometry->y, geometry->width, geometry->height));
    }
    return geometries;
}

bool TestWindow::listenForKeys()
{
    const std::uint32_t mask[] = {XCB_EVENT_MASK_KEY_PRESS};
    xcb_change_window_attributes(m_connection, m_window, XCB_CW_EVENT_MASK, mask);
    return roundTrip();
}

std::optional<int> TestWindow::keyPresses()
{
    // The server sends events and replies in order, so once this reply is in, the presses it
    // delivered earlier are already in the queue for the loop below.
    if (!roundTrip())
        return std::nullopt;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit of the type marks events that a client sent with SendEvent; masking it off
        // counts those presses like real ones.
        if ((event->response_type & ~0x80) == XCB_KEY_PRESS)
            ++m_keyPresses;
        std::free(event);
    }
    return m_keyPresses;
}

// A reply means the server has handled everything sent before it.
bool TestWindow::roundTrip()
{
    const ReplyPointer<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return reply != nullptr;
}
