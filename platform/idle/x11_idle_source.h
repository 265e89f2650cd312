#pragma once

#include "idle_source.h"
#include "xcb_connection.h"

#include <chrono>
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
    static std::unique_ptr<X11IdleSource> open(XcbConnection &connection,
                                               std::chrono::seconds timeout, Listener &listener);
    ~X11IdleSource() override;

    std::string name() const override { return "the X server's screen-saver timer"; }

private:
    X11IdleSource(XcbConnection &connection, std::uint8_t firstEvent, Listener &listener);
    void handle(const xcb_generic_event_t &event) override;

    XcbConnection &m_connection;
    std::uint8_t m_notifyEvent;
    Listener &m_listener;
    xcb_get_screen_saver_reply_t m_serverSettings = {};
    bool m_settingsTaken = false;
};
