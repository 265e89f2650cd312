#include "x11_idle_source.h"

#include <xcb/screensaver.h>

#include <cstdlib>

std::unique_ptr<X11IdleSource> X11IdleSource::open(EventLoop &loop, std::chrono::seconds timeout,
                                                   Listener &listener)
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_query_extension_reply_t *extension
            = xcb_get_extension_data(connection, &xcb_screensaver_id);
    if (!extension || !extension->present) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    auto source = std::unique_ptr<X11IdleSource>(
            new X11IdleSource(loop, connection, extension->first_event, listener));
    xcb_screensaver_select_input(connection, screens.data->root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
    source->arm(timeout);
    loop.add(*source);
    // A server whose saver is on already reports no new spell until input ends it.
    if (xcb_screensaver_query_info_reply_t *info = xcb_screensaver_query_info_reply(
                connection, xcb_screensaver_query_info(connection, screens.data->root), nullptr)) {
        if (info->state == XCB_SCREENSAVER_STATE_ON)
            listener.userIdle();
        std::free(info);
    }
    return source;
}

X11IdleSource::X11IdleSource(EventLoop &loop, xcb_connection_t *connection, std::uint8_t firstEvent,
                             Listener &listener)
    : m_loop(loop)
    , m_connection(connection)
    , m_notifyEvent(firstEvent + XCB_SCREENSAVER_NOTIFY)
    , m_listener(listener)
{ }

X11IdleSource::~X11IdleSource()
{
    m_loop.remove(*this);
    std::free(m_queued);
    if (m_settingsTaken && !m_lost) {
        xcb_set_screen_saver(m_connection, static_cast<std::int16_t>(m_serverSettings.timeout),
                             static_cast<std::int16_t>(m_serverSettings.interval),
                             m_serverSettings.prefer_blanking, m_serverSettings.allow_exposures);
        // A round trip, so that the request has reached the server before we go.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection),
                                            nullptr));
    }
    xcb_disconnect(m_connection);
}

void X11IdleSource::arm(std::chrono::seconds timeout)
{
    if (xcb_get_screen_saver_reply_t *settings
        = xcb_get_screen_saver_reply(m_connection, xcb_get_screen_saver(m_connection), nullptr)) {
        m_serverSettings = *settings;
        m_settingsTaken = true;
        std::free(settings);
    }
    // No blanking and no pattern of the server's own: it would cover the saver. No cycling
    // either, which would report a new idle spell every interval.
    xcb_set_screen_saver(m_connection, static_cast<std::int16_t>(timeout.count()), 0,
                         XCB_BLANKING_NOT_PREFERRED, XCB_EXPOSURES_NOT_ALLOWED);
    xcb_flush(m_connection);
}

void X11IdleSource::describeInhibitors(std::vector<InhibitorState> &into) const
{
    // The extension reports neither a suspension nor who resets the timer.
    into.push_back({"the X server",
                    "any client's XScreenSaverSuspend or XResetScreenSaver",
                    {},
                    InhibitorState::Holds::Untold});
}

int X11IdleSource::descriptor() const
{
    return xcb_get_file_descriptor(m_connection);
}

bool X11IdleSource::prepareToWait()
{
    xcb_flush(m_connection);
    // A reply waited for may have brought events along, which the socket no longer shows.
    if (!m_queued)
        m_queued = xcb_poll_for_queued_event(m_connection);
    return m_queued || xcb_connection_has_error(m_connection);
}

void X11IdleSource::dispatch(bool)
{
    xcb_generic_event_t *event = m_queued ? m_queued : xcb_poll_for_event(m_connection);
    m_queued = nullptr;
    for (; event; event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == m_notifyEvent) {
            const auto *notify = reinterpret_cast<xcb_screensaver_notify_event_t *>(event);
            if (notify->state == XCB_SCREENSAVER_STATE_ON)
                m_listener.userIdle();
            else if (notify->state == XCB_SCREENSAVER_STATE_OFF)
                m_listener.userActive();
        }
        std::free(event);
    }
    if (!m_lost && xcb_connection_has_error(m_connection)) {
        m_lost = true;
        m_listener.sourceLost("the X server went away");
    }
}
