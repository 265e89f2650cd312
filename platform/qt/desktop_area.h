#pragma once

#include <QSize>

#include <functional>

// All that the window system shows, from the top-left corner (on X11 the root window). Its
// monitors need not cover it: an X server may list none at all.
class DesktopArea
{
public:
    virtual ~DesktopArea() = default;

    // In logical pixels.
    virtual QSize size() const = 0;
    virtual void onResized(std::function<void()> handler) = 0;
};
