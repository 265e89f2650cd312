#pragma once

#include "event_loop.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The program's one connection to the X server, and the screen that DISPLAY names, as the event
// loop serves it: each event goes to every handler in turn.
class XcbConnection : public EventSource
{
public:
    class Handler
    {
    public:
        virtual void handle(const xcb_generic_event_t &event) = 0;
        // Before each wait, the events of the dispatch before all handled: where the work that
        // they call for is done, once for them all, and answers to earlier requests are taken
        // (another request's wait may have read them in, and the descriptor would not tell).
        virtual void settle() { }

    protected:
        ~Handler() = default;
    };

    // Null when the display cannot be opened; then failure says why, in one line naming it.
    static std::unique_ptr<XcbConnection> open(std::string &failure);
    ~XcbConnection() override;
    XcbConnection(const XcbConnection &) = delete;
    XcbConnection &operator=(const XcbConnection &) = delete;

    xcb_connection_t *get() const { return m_connection; }
    const xcb_screen_t &screen() const { return *m_screen; }
    xcb_window_t root() const { return m_screen->root; }
    // The display's name as DISPLAY gave it.
    const std::string &name() const { return m_name; }

    void addHandler(Handler &handler) { m_handlers.push_back(&handler); }
    void removeHandler(Handler &handler) { std::erase(m_handlers, &handler); }
    // Runs once, when the server goes away or the connection breaks.
    void onBroken(std::function<void()> handler) { m_broken = std::move(handler); }

    // Sends what is buffered and hands every event already sent to the handlers, then returns.
    void processPendingEvents();

    int descriptor() const override;
    bool prepareToWait() override;
    void dispatch(bool readable) override;

private:
    XcbConnection(xcb_connection_t *connection, const xcb_screen_t *screen, std::string name);
    void deliver(xcb_generic_event_t *event);
    void settleHandlers();
    void checkBroken();

    xcb_connection_t *m_connection;
    const xcb_screen_t *m_screen;
    std::string m_name;
    std::vector<Handler *> m_handlers;
    std::function<void()> m_broken;
    // Taken out of xcb's queue while preparing to wait, delivered in the dispatch after it.
    xcb_generic_event_t *m_queued = nullptr;
};
