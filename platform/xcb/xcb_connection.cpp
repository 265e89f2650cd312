#include "xcb_connection.h"

#include <algorithm>
#include <cstdlib>

namespace {

const xcb_screen_t *screenNumbered(xcb_connection_t *connection, int number)
{
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; screen.rem; --number, xcb_screen_next(&screen)) {
        if (number == 0)
            return screen.data;
    }
    return nullptr;
}

// Any client may send any event to any window, and the server marks what it did not make
// itself: a forged resize, destruction, click or move would steer the saver. A client message
// is meant to come so, as a window manager's request to close.
bool isForged(const xcb_generic_event_t &event)
{
    return (event.response_type & 0x80) && (event.response_type & ~0x80) != XCB_CLIENT_MESSAGE;
}

} // namespace

std::unique_ptr<XcbConnection> XcbConnection::open(std::string &failure)
{
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name) {
        failure = "cannot open an X display: DISPLAY is not set";
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(name, &screenNumber);
    const xcb_screen_t *screen = xcb_connection_has_error(connection)
            ? nullptr
            : screenNumbered(connection, screenNumber);
    if (!screen) {
        xcb_disconnect(connection);
        failure = "cannot open the X display \"" + std::string(name) + '"';
        return nullptr;
    }
    return std::unique_ptr<XcbConnection>(new XcbConnection(connection, screen, name));
}

XcbConnection::XcbConnection(xcb_connection_t *connection, const xcb_screen_t *screen,
                             std::string name)
    : m_connection(connection)
    , m_screen(screen)
    , m_name(std::move(name))
{ }

XcbConnection::~XcbConnection()
{
    std::free(m_queued);
    xcb_disconnect(m_connection);
}

int XcbConnection::descriptor() const
{
    return xcb_get_file_descriptor(m_connection);
}

bool XcbConnection::prepareToWait()
{
    // First, so that what the handlers ask goes out with the rest.
    settleHandlers();
    xcb_flush(m_connection);
    if (!m_queued)
        m_queued = xcb_poll_for_queued_event(m_connection);
    // A broken connection never becomes readable again: the dispatch must come at once.
    return m_queued || xcb_connection_has_error(m_connection);
}

void XcbConnection::dispatch(bool readable)
{
    if (xcb_generic_event_t *queued = m_queued) {
        m_queued = nullptr;
        deliver(queued);
    }
    // Reading a socket with nothing in it would cost a system call on every tick.
    if (readable)
        processPendingEvents();
    else
        checkBroken();
}

void XcbConnection::processPendingEvents()
{
    xcb_flush(m_connection);
    // Every event counts on its own: nothing is merged, however many queued up.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
        deliver(event);
    checkBroken();
}

void XcbConnection::deliver(xcb_generic_event_t *event)
{
    if (isForged(*event)) {
        std::free(event);
        return;
    }
    // Copies: a handler may end the process, or add or remove handlers.
    const std::vector<Handler *> handlers = m_handlers;
    for (Handler *handler : handlers) {
        if (std::find(m_handlers.begin(), m_handlers.end(), handler) != m_handlers.end())
            handler->handle(*event);
    }
    std::free(event);
}

void XcbConnection::settleHandlers()
{
    // By index, as this runs before every wait and a copy would allocate: none of this work adds
    // or removes a handler.
    for (std::size_t i = 0; i < m_handlers.size(); ++i)
        m_handlers[i]->settle();
}

void XcbConnection::checkBroken()
{
    if (!xcb_connection_has_error(m_connection))
        return;
    if (std::function<void()> broken = std::move(m_broken))
        broken();
}
