#pragma once

#include <wayland-client.h>
#include <wayland-server.h>

#include <sys/socket.h>

// A compositor in the test's own thread with nothing but the core's round trips: each sync that
// its client sends is answered once the test lets it answer.
class RoundTripCompositor
{
public:
    RoundTripCompositor()
        : m_server(wl_display_create())
    {
        int ends[2];
        if (!m_server || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        m_served = wl_client_create(m_server, ends[0]);
        m_client = wl_display_connect_to_fd(ends[1]);
    }
    ~RoundTripCompositor()
    {
        if (m_client)
            wl_display_disconnect(m_client);
        if (m_served)
            wl_client_destroy(m_served);
        if (m_server)
            wl_display_destroy(m_server);
    }
    RoundTripCompositor(const RoundTripCompositor &) = delete;
    RoundTripCompositor &operator=(const RoundTripCompositor &) = delete;

    // Null when it could not be made.
    wl_display *client() const { return m_client; }

    // Reads what the client sent and answers it: the answers wait on the client's socket.
    bool serve()
    {
        if (wl_display_flush(m_client) < 0)
            return false;
        wl_event_loop_dispatch(wl_display_get_event_loop(m_server), 0);
        wl_display_flush_clients(m_server);
        return true;
    }
    // Serves, and dispatches the answers to the client.
    bool answer()
    {
        if (!serve())
            return false;
        if (wl_display_prepare_read(m_client) == 0 && wl_display_read_events(m_client) != 0)
            return false;
        return wl_display_dispatch_pending(m_client) >= 0;
    }

private:
    wl_display *m_server;
    wl_client *m_served = nullptr;
    wl_display *m_client = nullptr;
};
