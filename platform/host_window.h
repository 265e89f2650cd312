#pragma once

#include <QSize>

#include <functional>

// A window that a screen-saver daemon made for us to draw in. It owns the input; we follow its
// size and end when it goes away.
class HostWindow
{
public:
    virtual ~HostWindow() = default;

    virtual quintptr id() const = 0;
    // In the window's logical pixels.
    virtual QSize size() const = 0;
    virtual void onResized(std::function<void(QSize)> handler) = 0;
    virtual void onDestroyed(std::function<void()> handler) = 0;
};
