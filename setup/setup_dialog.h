#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class Platform;
class SetupView;

// frmConfig: picks the number of drops and saves it. It never closes by itself: both buttons,
// and any close request, close Form1, which ends the program. This is what it does; the
// toolkit's window (SetupView) forwards its events here.
class frmConfig
{
public:
    frmConfig(std::int16_t dropCount, Platform &platform, std::function<void()> closeForm1);
    ~frmConfig();

    void show();
    void hide();
    bool isVisible() const;

    // The window's events. The slider reports a dragged thumb only once it is let go.
    void hScroll1Change(int value);
    void command1Click(int index);
    // A window manager can ask, though there is no close button: that is Cancel.
    void closeRequested();

private:
    void load(std::int16_t dropCount);

    Platform &m_platform;
    std::function<void()> m_closeForm1;
    std::unique_ptr<SetupView> m_view;
};
