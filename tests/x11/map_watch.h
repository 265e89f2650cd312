#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <optional>

// Records every top-level window that gets mapped on a display from the moment it is
// constructed, and every message sent to a window manager (a client message to the root window,
// such as _NET_WM_STATE). It has a connection of its own that listens to the root window.
//
// Only mapping tells whether a window was shown: a Qt program creates small unmapped helper
// windows as soon as it connects, so creation alone proves nothing.
class MapWatch
{
public:
    explicit MapWatch(const QString &displayName);
    ~MapWatch();
    MapWatch(const MapWatch &) = delete;
    MapWatch &operator=(const MapWatch &) = delete;

    bool isReady() const { return m_connection != nullptr; }
    // The windows mapped so far, in order; waits for the server to report everything that
    // happened before the call. Nothing when the connection failed.
    std::optional<QList<xcb_window_t>> mappedWindows();
    // The names of the messages' types, in order; the same wait, and nothing on failure.
    std::optional<QStringList> windowManagerMessages();

private:
    bool readEvents();

    xcb_connection_t *m_connection = nullptr;
    QList<xcb_window_t> m_mapped;
    QList<xcb_atom_t> m_messageTypes;
};
