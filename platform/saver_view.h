#pragma once

#include "geometry.h"

class HostWindow;
class SpriteLayer;

// Form1's window as a toolkit shows it: black, over every screen, above everything else. It
// forwards its events to Form1 and does what Form1 asks.
class SaverView
{
public:
    virtual ~SaverView() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    // The outer size in pixels.
    virtual Size sizeInPixels() const = 0;
    // Keys do nothing, but they must not reach a program beneath the saver either.
    virtual void grabKeyboard() = 0;
    virtual void startTimer(int milliseconds) = 0;
    virtual void stopTimer() = 0;
    virtual bool timerActive() const = 0;
    // There from the moment the window is shown.
    virtual SpriteLayer &sprites() = 0;
    // Handles every pending event, then returns.
    virtual void processPendingEvents() = 0;
    // Instead of showing: draws inside a screen-saver daemon's window. False when the window is
    // not one we can draw in.
    virtual bool embedInto(HostWindow &host) = 0;
};
