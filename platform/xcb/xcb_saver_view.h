#pragma once

#include "power_watch.h"
#include "saver_view.h"
#include "tick_log.h"
#include "xcb_dpms.h"
#include "xcb_input_grab.h"
#include "xcb_connection.h"
#include "xcb_root_window.h"
#include "xcb_sprite_layer.h"
#include "xcb_stay_above.h"

#include <functional>
#include <memory>
#include <optional>

class EventLoop;
class Form1;
class Platform;

// Form1's window on xcb: an override-redirect window over the whole root, black from the moment
// it is mapped. Every event goes to Form1 in one line.
class XcbSaverView : public SaverView, private XcbConnection::Handler
{
public:
    // What the view hears from the server for the platform, which answers Form1 with it.
    struct Heard
    {
        // Where the pointer was as the grabs were taken, before Form1 is activated and asks.
        std::function<void(const XcbPointer::Place &)> pointer;
        // Xft.dpi, read anew when the screen changed, before Form1 is told.
        std::function<void(std::optional<double>)> xftDpi;
    };

    // monitorPower is asked once a second while the saver shows; null where the server cannot
    // tell.
    XcbSaverView(Form1 &form1, XcbConnection &connection, EventLoop &loop, Platform &platform,
                 std::unique_ptr<MonitorPowerQuery> monitorPower, Heard heard);
    ~XcbSaverView() override;

    void show() override;
    void hide() override;
    Size sizeInPixels() const override { return m_size; }
    void grabKeyboard() override;
    void startTimer(int milliseconds) override;
    void stopTimer() override;
    bool timerActive() const override { return m_timerActive; }
    // Needs the layer to exist already: m_sprites starts out null and is dereferenced here without
    // a check.
    SpriteLayer &sprites() override { return *m_sprites; }
    void processPendingEvents() override;
    bool embedInto(HostWindow &host) override;

private:
    void handle(const xcb_generic_event_t &event) override;
    void settle() override;
    void createWindow();
    void coverScreen();
    void watchMonitorPower();
    void takeInputAndActivate();
    void inputGrabbed(InputGrab grab, const std::optional<XcbPointer::Place> &pointer);
    void takenAway(xcb_window_t window);
    void tick();

    Form1 &m_form1;
    Platform &m_platform;
    XcbConnection &m_connection;
    EventLoop &m_loop;
    std::unique_ptr<MonitorPowerQuery> m_monitorPower;
    Heard m_heard;
    XcbRootWindow m_root;
    TickLog m_tickLog;
    std::unique_ptr<XcbSpriteLayer> m_sprites;
    std::unique_ptr<PowerWatch> m_powerWatch;
    std::unique_ptr<XcbInputGrab> m_inputGrab;
    std::unique_ptr<XcbStayAbove> m_stayAbove;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_protocols = XCB_NONE;
    xcb_atom_t m_deleteWindow = XCB_NONE;
    Size m_size;
    std::optional<unsigned int> m_xftDpiAsked;
    bool m_timerActive = false;
    bool m_shown = false;
    bool m_activated = false;
    bool m_hosted = false;
};
