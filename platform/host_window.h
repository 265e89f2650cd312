#pragma once

#include "geometry.h"

#include <cstdint>
#include <functional>

// A window that a screen-saver daemon made for us to draw in. It owns the input; we follow its
// size and end when it goes away.
class HostWindow
{
public:
    virtual ~HostWindow() = default;

    virtual std::uintptr_t id() const = 0;
    // In the window's logical pixels.
    virtual Size size() const = 0;
    virtual void onResized(std::function<void(Size)> handler) = 0;
    virtual void onDestroyed(std::function<void()> handler) = 0;
};
