#include "x11_idle_source.h"

#include <xcb/screensaver.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <utility>

std::unique_ptr<X11IdleSource> X11IdleSource::open(EventLoop &loop, XcbConnection &connection,
                                                   std::chrono::seconds timeout, Listener &listener)
{
    xcb_connection_t *c = connection.get();
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (!extension || !extension->present)
        return nullptr;
    auto source = std::unique_ptr<X11IdleSource>(
            new X11IdleSource(loop, connection, extension->first_event, listener));
    // Both asked before anything is changed, so that nothing waits on the server afterwards.
    const xcb_get_screen_saver_cookie_t settingsAsked = xcb_get_screen_saver(c);
    const xcb_screensaver_query_info_cookie_t infoAsked
            = xcb_screensaver_query_info(c, connection.root());
    if (xcb_get_screen_saver_reply_t *settings
        = xcb_get_screen_saver_reply(c, settingsAsked, nullptr)) {
        source->m_serverSettings = *settings;
        source->m_settingsTaken = true;
        std::free(settings);
    }
    // A server whose saver is on already reports no new spell until input ends it.
    if (xcb_screensaver_query_info_reply_t *info
        = xcb_screensaver_query_info_reply(c, infoAsked, nullptr)) {
        if (info->state == XCB_SCREENSAVER_STATE_ON)
            listener.userIdle();
        std::free(info);
    }
    xcb_screensaver_select_input(c, connection.root(), XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
    // No blanking and no pattern of the server's own: it would cover the saver. No cycling
    // either, which would report a new idle spell every interval.
    xcb_set_screen_saver(c, static_cast<std::int16_t>(timeout.count()), 0,
                         XCB_BLANKING_NOT_PREFERRED, XCB_EXPOSURES_NOT_ALLOWED);
    xcb_flush(c);
    connection.addHandler(*source);
    return source;
}

X11IdleSource::X11IdleSource(EventLoop &loop, XcbConnection &connection, std::uint8_t firstEvent,
                             Listener &listener)
    : m_loop(loop)
    , m_connection(connection)
    , m_notifyEvent(firstEvent + XCB_SCREENSAVER_NOTIFY)
    , m_listener(listener)
{ }

X11IdleSource::~X11IdleSource()
{
    m_connection.removeHandler(*this);
    m_loop.cancelTimer(m_putBackTimer);
    // Where the loop could not wait for it, at least sent.
    sendSettingsBack();
    xcb_flush(m_connection.get());
}

void X11IdleSource::sendSettingsBack()
{
    xcb_connection_t *c = m_connection.get();
    if (!m_settingsTaken || m_settingsSentBack || xcb_connection_has_error(c))
        return;
    m_settingsSentBack = true;
    xcb_set_screen_saver(c, static_cast<std::int16_t>(m_serverSettings.timeout),
                         static_cast<std::int16_t>(m_serverSettings.interval),
                         m_serverSettings.prefer_blanking, m_serverSettings.allow_exposures);
}

void X11IdleSource::putBack(std::function<void()> done)
{
    xcb_connection_t *c = m_connection.get();
    if (m_settingsSentBack || !m_settingsTaken || xcb_connection_has_error(c)) {
        done();
        return;
    }
    sendSettingsBack();
    m_putBackDone = std::move(done);
    m_putBackRequest = xcb_get_input_focus(c).sequence;
    xcb_flush(c);
    m_putBackTimer = m_loop.startTimer(PutBackBound, [this] { putBackDone(); });
}

void X11IdleSource::settle()
{
    void *reply = nullptr;
    xcb_generic_error_t *error = nullptr;
    // That it came is all that counts; taken here, before a wait, it was read in by now or
    // the descriptor tells of it.
    if (!m_putBackRequest
        || !xcb_poll_for_reply(m_connection.get(), m_putBackRequest, &reply, &error))
        return;
    std::free(reply);
    std::free(error);
    m_putBackRequest = 0;
    // Not from inside the loop's preparation to wait: the loop's next turn comes at once.
    m_loop.cancelTimer(m_putBackTimer);
    m_putBackTimer = m_loop.startTimer(std::chrono::milliseconds(0), [this] { putBackDone(); });
}

void X11IdleSource::putBackDone()
{
    m_putBackTimer = 0;
    m_putBackRequest = 0;
    if (const std::function<void()> done = std::exchange(m_putBackDone, nullptr))
        done();
}

void X11IdleSource::describeInhibitors(std::vector<InhibitorState> &into) const
{
    // The extension reports neither a suspension nor who resets the timer.
    into.push_back({"the X server",
                    "any client's XScreenSaverSuspend or XResetScreenSaver",
                    {},
                    InhibitorState::Holds::Untold});
}

void X11IdleSource::handle(const xcb_generic_event_t &event)
{
    if ((event.response_type & 0x7f) != m_notifyEvent)
        return;
    const auto &notify = reinterpret_cast<const xcb_screensaver_notify_event_t &>(event);
    if (notify.state == XCB_SCREENSAVER_STATE_ON)
        m_listener.userIdle();
    else if (notify.state == XCB_SCREENSAVER_STATE_OFF)
        m_listener.userActive();
}
