#pragma once

#include "event_loop.h"
#include "idle_source.h"
#include "xcb_connection.h"

#include <chrono>
#include <functional>
#include <memory>

#include <xcb/xcb.h>

// Idleness from the X server's own screen-saver timer, through the MIT-SCREEN-SAVER extension:
// the server tells when its saver would start and when input ends it. So whatever keeps the
// server's saver away (XScreenSaverSuspend, XResetScreenSaver, as players do) keeps ours away
// too. The server's timer is set to our time, with its own blanking off, for as long as we run;
// the settings it had come back at the end.
class X11IdleSource : public IdleSource, private XcbConnection::Handler
{
public:
    // Null when the server has no such extension. What it asks the server it waits for: the
    // caller makes sure that a stop request meanwhile ends the process (nothing is changed
    // before the last answer).
    static std::unique_ptr<X11IdleSource> open(EventLoop &loop, XcbConnection &connection,
                                               std::chrono::seconds timeout, Listener &listener);
    ~X11IdleSource() override;

    std::string name() const override { return "the X server's screen-saver timer"; }
    void describeInhibitors(std::vector<InhibitorState> &into) const override;
    // The server's settings, with a round trip through the loop, so that they are back before
    // the launcher goes (a server stops reading a client that has closed) while one that no
    // longer answers keeps it no longer than the bound.
    void putBack(std::function<void()> done) override;

private:
    static constexpr std::chrono::milliseconds PutBackBound {2000};

    X11IdleSource(EventLoop &loop, XcbConnection &connection, std::uint8_t firstEvent,
                  Listener &listener);
    void handle(const xcb_generic_event_t &event) override;
    void settle() override;
    void sendSettingsBack();
    void putBackDone();

    EventLoop &m_loop;
    XcbConnection &m_connection;
    std::uint8_t m_notifyEvent;
    Listener &m_listener;
    xcb_get_screen_saver_reply_t m_serverSettings = {};
    bool m_settingsTaken = false;
    bool m_settingsSentBack = false;
    std::function<void()> m_putBackDone;
    unsigned int m_putBackRequest = 0;
    EventLoop::TimerId m_putBackTimer = 0;
};
