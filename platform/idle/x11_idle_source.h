#pragma once

#include "event_loop.h"
#include "idle_source.h"

#include <chrono>
#include <memory>

#include <xcb/xcb.h>

// Idleness from the X server's own screen-saver timer, through the MIT-SCREEN-SAVER extension:
// the server tells when its saver would start and when input ends it. So whatever keeps the
// server's saver away (XScreenSaverSuspend, XResetScreenSaver, as players do) keeps ours away
// too. The server's timer is set to our time, with its own blanking off, for as long as we run;
// the settings it had come back at the end.
class X11IdleSource : public IdleSource, public EventSource
{
public:
    // Null when DISPLAY names no X server that answers or it has no such extension.
    static std::unique_ptr<X11IdleSource> open(EventLoop &loop, std::chrono::seconds timeout,
                                               Listener &listener);
    ~X11IdleSource() override;

    std::string name() const override { return "the X server's screen-saver timer"; }
    void describeInhibitors(std::vector<InhibitorState> &into) const override;

    int descriptor() const override;
    bool prepareToWait() override;
    void dispatch(bool readable) override;

private:
    X11IdleSource(EventLoop &loop, xcb_connection_t *connection, std::uint8_t firstEvent,
                  Listener &listener);
    void arm(std::chrono::seconds timeout);

    EventLoop &m_loop;
    xcb_connection_t *m_connection;
    std::uint8_t m_notifyEvent;
    Listener &m_listener;
    xcb_generic_event_t *m_queued = nullptr;
    xcb_get_screen_saver_reply_t m_serverSettings = {};
    bool m_settingsTaken = false;
    bool m_lost = false;
};
