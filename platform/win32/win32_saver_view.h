#pragma once

#include "painted_sprites.h"
#include "saver_view.h"
#include "tick_log.h"
#include "tick_timer.h"

#include <windows.h>

class Form1;
class Win32Platform;

// Form1's window on Windows: a topmost popup over the whole virtual screen, black, which hands
// its events to Form1 one by one and does what Form1 asks.
class Win32SaverView : public SaverView
{
public:
    Win32SaverView(Form1 &form1, Win32Platform &platform);
    ~Win32SaverView() override;

    void show() override;
    void hide() override;
    Size sizeInPixels() const override;
    void grabKeyboard() override;
    void startTimer(int milliseconds) override;
    void stopTimer() override;
    bool timerActive() const override { return m_timer.isActive(); }
    SpriteLayer &sprites() override { return m_sprites; }
    void processPendingEvents() override;
    // Windows has no saver daemon that lends its window.
    bool embedInto(HostWindow &) override { return false; }

    // For the event loop: signalled when a tick is due, or null.
    HANDLE tickHandle() const { return m_timer.waitHandle(); }
    void tick();

    // The window's messages.
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    // True when the place it takes is not the one it had.
    bool coverVirtualScreen();
    void powerSettingChanged(const POWERBROADCAST_SETTING &setting);

    Form1 &m_form1;
    Win32Platform &m_platform;
    HWND m_window;
    // Tells when the console's display powers down and up again.
    HPOWERNOTIFY m_displayPower = nullptr;
    // The virtual screen when last seen with a monitor on it: while the system reports none,
    // the window stays there rather than where no input could ever reach it.
    RECT m_cover {};
    bool m_hadScreen = false;
    TickTimer m_timer;
    TickLog m_tickLog;
    HBITMAP m_picture;
    PaintedSprites m_sprites;
    bool m_ticking = false;
};
