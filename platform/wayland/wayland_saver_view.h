#pragma once

#include "activation_watch.h"
#include "field_layout.h"
#include "keyboard_hold.h"
#include "saver_surface.h"
#include "saver_view.h"
#include "sprite_path.h"
#include "surface_sprites.h"
#include "tick_log.h"
#include "wayland_seat.h"

#include <memory>
#include <vector>

class EventLoop;
class Form1;
class WaylandConnection;
class WaylandGlobals;
class WaylandOutput;
struct zwp_locked_pointer_v1;

// Form1's window on Wayland: a saver surface on every output, which together make one drop
// field. Every event goes to Form1 in one line, in field pixels.
class WaylandSaverView : public SaverView, private SeatEvents
{
public:
    WaylandSaverView(Form1 &form1, WaylandGlobals &globals, WaylandConnection &connection,
                     EventLoop &loop);
    ~WaylandSaverView() override;

    void show() override;
    void hide() override;
    Size sizeInPixels() const override { return m_layout.size(); }
    const FieldLayout &layout() const { return m_layout; }
    void grabKeyboard() override;
    void startTimer(int milliseconds) override;
    void stopTimer() override;
    bool timerActive() const override { return m_timerActive; }
    SpriteLayer &sprites() override { return *m_sprites; }
    void processPendingEvents() override;
    // Daemons' windows are X11's.
    bool embedInto(HostWindow &) override { return false; }

    // After each dispatch: outputs that came, went or changed, and the first activation.
    void update();
    // As the process ends: where the pointer is locked, it is left where it entered.
    void releasePointer();

private:
    void tick();
    // Whether the drops may be scattered: over the whole layout, not the part described first.
    bool layoutKnown();
    // The frame clock: whether a frame asked for has come on some surface since its last commit,
    // and the compositor has room for more.
    bool frameDue() const;
    void followOutputs();
    void forget(SaverSurface &surface);
    void surfaceConfigured(SaverSurface &surface);
    int outputOf(wl_surface *surface) const;
    void giveKeyboardTo(wl_surface *surface);
    void retakeKeyboard();
    void lockPointer(wl_pointer *pointer, wl_surface *surface);
    void dropLock();

    void pointerEntered(wl_pointer *pointer, std::uint32_t serial, wl_surface *surface, double x,
                        double y) override;
    void pointerLeft(wl_pointer *pointer) override;
    void pointerMoved(wl_pointer *pointer, double x, double y) override;
    void pointerMovedRelative(wl_pointer *pointer) override;
    void buttonReleased(wl_pointer *pointer) override;
    void wheelStepped(wl_pointer *pointer) override;
    void pointerGone(wl_pointer *pointer) override;
    void keyboardEntered(wl_surface *surface) override;
    void keyboardLeft(wl_surface *surface) override;
    static void locked(void *data, zwp_locked_pointer_v1 *);
    static void unlocked(void *data, zwp_locked_pointer_v1 *);

    Form1 &m_form1;
    WaylandGlobals &m_globals;
    WaylandConnection &m_connection;
    EventLoop &m_loop;
    const SpritePath m_spritePath;
    std::vector<std::unique_ptr<SaverSurface>> m_surfaces;
    std::vector<const WaylandOutput *> m_closedOutputs;
    FieldLayout m_layout;
    std::unique_ptr<SurfaceSprites> m_sprites;
    TickLog m_tickLog;
    bool m_shown = false;
    bool m_activated = false;
    // Past the wait for outputs that were there at the start but not yet described.
    bool m_layoutWaitOver = false;
    bool m_timerActive = false;
    // A surface went: the layout is to be made again even if no output changed.
    bool m_surfacesChanged = false;

    std::unique_ptr<ActivationWatch> m_activation;
    wl_surface *m_keyboardSurface = nullptr;
    std::unique_ptr<KeyboardHold> m_keyboardHold;
    wl_pointer *m_pointer = nullptr;
    wl_surface *m_pointerSurface = nullptr;
    // Where the pointer is, in its surface's logical pixels and in the field.
    double m_pointerX = 0, m_pointerY = 0;
    Point m_pointerPosition;
    zwp_locked_pointer_v1 *m_lock = nullptr;
    wl_surface *m_lockSurface = nullptr;
    bool m_locked = false;
    double m_lockX = 0, m_lockY = 0;
};
