#include "wayland_saver_view.h"

#include "event_loop.h"
#include "saver_window.h"
#include "painted_sprites.h"
#include "sprite_path.h"
#include "subsurface_sprites.h"
#include "wayland_connection.h"
#include "wayland_globals.h"

#include "pointer-constraints-unstable-v1-client.h"

#include <wayland-client.h>

#include <algorithm>
#include <chrono>

namespace {

// The longest the drops wait for an output that was there at the start: some compositors
// describe an output later than the others, and a drop field laid out without it would leave it
// empty until drops happened to wander in. One the compositor never describes is not shown.
constexpr std::chrono::milliseconds LayoutWait(2000);

} // namespace

WaylandSaverView::WaylandSaverView(Form1 &form1, WaylandGlobals &globals,
                                   WaylandConnection &connection, EventLoop &loop)
    : m_form1(form1)
    , m_globals(globals)
    , m_connection(connection)
    , m_loop(loop)
    , m_spritePath(chooseSpritePath(globals))
{ }

WaylandSaverView::~WaylandSaverView()
{
    hide();
    stopTimer();
}

void WaylandSaverView::show()
{
    if (m_shown)
        return;
    m_shown = true;
    m_surfacesChanged = true;
    if (m_spritePath == SpritePath::Subsurfaces)
        m_sprites = std::make_unique<SubsurfaceSprites>(m_globals, m_surfaces, m_layout);
    else
        m_sprites = std::make_unique<PaintedSprites>(m_globals, m_surfaces, m_layout);
    m_activation = std::make_unique<ActivationWatch>(m_globals.display);
    m_keyboardHold
            = std::make_unique<KeyboardHold>(m_globals.display, [this] { retakeKeyboard(); });
    m_globals.seatEvents = this;
    if (!m_globals.firstOutputsReady()) {
        // The frame clock is not running yet: its timer serves as the wait's bound.
        m_loop.startTicks(LayoutWait, [this] {
            m_layoutWaitOver = true;
            m_loop.stopTicks();
            update();
        });
    }
    m_globals.outputRemoved = [this](WaylandOutput &output) {
        const auto on = [&output](const auto &surface) { return &surface->output() == &output; };
        const auto surface = std::find_if(m_surfaces.begin(), m_surfaces.end(), on);
        if (surface != m_surfaces.end())
            forget(**surface);
        std::erase(m_closedOutputs, &output);
    };
    followOutputs();
}

void WaylandSaverView::hide()
{
    if (!m_shown)
        return;
    m_shown = false;
    m_globals.seatEvents = nullptr;
    m_globals.outputRemoved = nullptr;
    while (!m_surfaces.empty())
        forget(*m_surfaces.back());
    m_activation.reset();
    m_keyboardHold.reset();
}

void WaylandSaverView::grabKeyboard()
{
    // Asked for as each surface is made: on Wayland the keyboard is part of a layer surface's
    // making, not a grab.
}

void WaylandSaverView::startTimer(int milliseconds)
{
    m_loop.startTicks(std::chrono::milliseconds(milliseconds), [this] { tick(); });
    m_timerActive = true;
}

void WaylandSaverView::tick()
{
    // Until the compositor shows what came last, the drops wait: on an output powered down,
    // under a lock, or with the compositor stopped, it shows nothing, and every commit would
    // cost it work that nobody sees, or fill the socket it does not read. The ticks rest until
    // a frame comes.
    if (!frameDue())
        return m_form1.setUnseen(Form1::Unseen::NoFrames, true);
    m_tickLog.record();
    m_form1.timerTick();
}

bool WaylandSaverView::frameDue() const
{
    return !m_connection.backedUp()
            && std::any_of(m_surfaces.begin(), m_surfaces.end(), [](const auto &s) {
                   return s->size().width > 0 && !s->awaitingFrame();
               });
}

void WaylandSaverView::stopTimer()
{
    m_loop.stopTicks();
    m_timerActive = false;
}

void WaylandSaverView::processPendingEvents()
{
    m_connection.dispatchArrived();
}

void WaylandSaverView::update()
{
    if (!m_shown)
        return;
    // Once the keys are up that asked for it (Alt+F4), or their releases would reach the window
    // beneath.
    if (std::any_of(m_surfaces.begin(), m_surfaces.end(),
                    [](const auto &s) { return s->closeRequested(); })
        && !m_globals.keysDown())
        return m_form1.unload();
    // Ended as a click would end it: the user is to see what has the keys now, or another
    // window took the screen.
    const bool active = std::any_of(m_surfaces.begin(), m_surfaces.end(),
                                    [](const auto &s) { return s->activated(); });
    if (m_keyboardHold->lostForGood() || m_activation->lost(active))
        return m_form1.unload();
    followOutputs();
    // A frame came, or a new surface waits for its first: the next tick comes one interval on,
    // with no catch-up.
    if (m_form1.resting() && frameDue())
        m_form1.setUnseen(Form1::Unseen::NoFrames, false);
    const bool allConfigured = std::all_of(m_surfaces.begin(), m_surfaces.end(),
                                           [](const auto &s) { return s->size().width > 0; });
    if (m_activated || m_surfaces.empty() || !allConfigured || !layoutKnown())
        return;
    m_activated = true;
    m_form1.activate();
    // On X11 the park moves the pointer, and the move it makes is the first that Form1 counts.
    // No client can move the pointer here, so the view reports the move the park would make.
    m_form1.mouseMove({0, m_layout.size().height - 1});
}

bool WaylandSaverView::layoutKnown()
{
    if (!m_layoutWaitOver && m_globals.firstOutputsReady()) {
        m_loop.stopTicks();
        m_layoutWaitOver = true;
    }
    return m_layoutWaitOver;
}

void WaylandSaverView::followOutputs()
{
    while (true) {
        const auto closed = std::find_if(m_surfaces.begin(), m_surfaces.end(),
                                         [](const auto &s) { return s->closed(); });
        if (closed == m_surfaces.end())
            break;
        // Not to be covered again: a compositor closes the surfaces of an output it is taking
        // away or will not show.
        m_closedOutputs.push_back(&(*closed)->output());
        forget(**closed);
    }
    if (!m_globals.outputsChanged() && !m_surfacesChanged)
        return;
    m_globals.clearOutputsChanged();
    m_surfacesChanged = false;

    std::vector<WaylandOutput *> ready = m_globals.readyOutputs();
    std::erase_if(ready, [this](WaylandOutput *output) {
        return std::find(m_closedOutputs.begin(), m_closedOutputs.end(), output)
                != m_closedOutputs.end();
    });
    while (true) {
        const auto unready = std::find_if(m_surfaces.begin(), m_surfaces.end(), [&](const auto &s) {
            return std::find(ready.begin(), ready.end(), &s->output()) == ready.end();
        });
        if (unready == m_surfaces.end())
            break;
        forget(**unready);
    }
    std::vector<std::unique_ptr<SaverSurface>> surfaces;
    std::vector<OutputPlace> places;
    for (WaylandOutput *output : ready) {
        const auto on = [output](const auto &surface) { return &surface->output() == output; };
        const auto kept = std::find_if(m_surfaces.begin(), m_surfaces.end(), on);
        if (kept != m_surfaces.end()) {
            surfaces.push_back(std::move(*kept));
            m_surfaces.erase(kept);
        } else {
            // One surface has the keyboard from the start, so that keys reach no one else.
            const bool keyboard = !m_keyboardSurface;
            surfaces.push_back(std::make_unique<SaverSurface>(
                    m_globals, *output, keyboard, m_spritePath == SpritePath::Subsurfaces,
                    [this](SaverSurface &surface) { surfaceConfigured(surface); }));
            if (keyboard)
                m_keyboardSurface = surfaces.back()->surface();
        }
        places.push_back(output->place());
    }
    m_surfaces = std::move(surfaces);
    m_layout = FieldLayout(std::move(places));
    m_form1.displayChanged();
}

void WaylandSaverView::forget(SaverSurface &surface)
{
    wl_surface *gone = surface.surface();
    if (m_lockSurface == gone)
        dropLock();
    if (m_pointerSurface == gone)
        m_pointerSurface = nullptr;
    m_sprites->forget(surface);
    std::erase_if(m_surfaces, [&surface](const auto &s) { return s.get() == &surface; });
    m_surfacesChanged = true;
    if (m_keyboardSurface == gone) {
        m_keyboardSurface = nullptr;
        if (!m_surfaces.empty())
            giveKeyboardTo(m_surfaces.front()->surface());
    }
}

void WaylandSaverView::surfaceConfigured(SaverSurface &surface)
{
    m_sprites->cover(surface);
}

int WaylandSaverView::outputOf(wl_surface *surface) const
{
    for (std::size_t i = 0; i < m_surfaces.size(); ++i) {
        if (m_surfaces[i]->surface() == surface)
            return static_cast<int>(i);
    }
    return -1;
}

void WaylandSaverView::giveKeyboardTo(wl_surface *surface)
{
    if (m_keyboardSurface == surface)
        return;
    m_keyboardSurface = surface;
    // The new holder first: a surface let go before would leave the keyboard to a window for
    // that while (KWin's choice).
    for (const bool holder : {true, false}) {
        for (const auto &s : m_surfaces) {
            if ((s->surface() == surface) != holder)
                continue;
            s->setKeyboardExclusive(holder);
            s->commit();
        }
    }
}

void WaylandSaverView::retakeKeyboard()
{
    // A compositor gives the keyboard to a surface whose wish for it changes, not to one that
    // repeats it.
    for (const auto &s : m_surfaces) {
        if (s->surface() != m_keyboardSurface)
            continue;
        s->setKeyboardExclusive(false);
        s->commit();
        s->setKeyboardExclusive(true);
        s->commit();
    }
}

void WaylandSaverView::lockPointer(wl_pointer *pointer, wl_surface *surface)
{
    // phoc crashes when the pointer moves while a layer surface holds it locked.
    if (!m_globals.pointerConstraints || m_globals.phocLayerShell
        || (m_lock && m_lockSurface == surface))
        return;
    dropLock();
    static const zwp_locked_pointer_v1_listener listener = {&locked, &unlocked};
    m_lock = zwp_pointer_constraints_v1_lock_pointer(
            m_globals.pointerConstraints, surface, pointer, nullptr,
            ZWP_POINTER_CONSTRAINTS_V1_LIFETIME_PERSISTENT);
    zwp_locked_pointer_v1_add_listener(m_lock, &listener, this);
    m_lockSurface = surface;
    // Some compositors take the lock in with the surface's next commit.
    wl_surface_commit(surface);
}

void WaylandSaverView::dropLock()
{
    if (m_lock)
        zwp_locked_pointer_v1_destroy(m_lock);
    m_lock = nullptr;
    m_lockSurface = nullptr;
    m_locked = false;
}

void WaylandSaverView::releasePointer()
{
    if (m_locked) {
        // The hint is the surface's state: it takes effect with the surface's next commit.
        zwp_locked_pointer_v1_set_cursor_position_hint(m_lock, wl_fixed_from_double(m_lockX),
                                                       wl_fixed_from_double(m_lockY));
        wl_surface_commit(m_lockSurface);
    }
    dropLock();
}

void WaylandSaverView::pointerEntered(wl_pointer *pointer, std::uint32_t serial,
                                      wl_surface *surface, double x, double y)
{
    const int output = outputOf(surface);
    if (output < 0)
        return;
    // Hidden over the saver from the first moment.
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    m_pointer = pointer;
    m_pointerSurface = surface;
    m_pointerX = x;
    m_pointerY = y;
    m_pointerPosition = m_layout.toField(output, x, y);
    // Some compositors lock the pointer only on the surface that has the keyboard.
    giveKeyboardTo(surface);
    lockPointer(pointer, surface);
}

void WaylandSaverView::pointerLeft(wl_pointer *pointer)
{
    if (pointer == m_pointer)
        m_pointerSurface = nullptr;
}

void WaylandSaverView::pointerMoved(wl_pointer *pointer, double x, double y)
{
    const int output = outputOf(m_pointerSurface);
    if (pointer != m_pointer || output < 0)
        return;
    m_pointerX = x;
    m_pointerY = y;
    m_pointerPosition = m_layout.toField(output, x, y);
    m_form1.mouseMove(m_pointerPosition);
}

void WaylandSaverView::pointerMovedRelative(wl_pointer *pointer)
{
    // Unlocked, the same move comes as motion too.
    if (m_locked && pointer == m_pointer)
        m_form1.mouseMove(m_pointerPosition);
}

void WaylandSaverView::buttonReleased(wl_pointer *pointer)
{
    if (pointer == m_pointer && m_pointerSurface)
        m_form1.mouseDown(m_pointerPosition);
}

// A step of the wheel is how many users wake a screen: it counts as a click.
void WaylandSaverView::wheelStepped(wl_pointer *pointer)
{
    buttonReleased(pointer);
}

void WaylandSaverView::pointerGone(wl_pointer *pointer)
{
    if (pointer != m_pointer)
        return;
    dropLock();
    m_pointer = nullptr;
    m_pointerSurface = nullptr;
}

void WaylandSaverView::keyboardEntered(wl_surface *surface)
{
    if (outputOf(surface) >= 0)
        m_keyboardHold->entered();
}

void WaylandSaverView::keyboardLeft(wl_surface *surface)
{
    if (outputOf(surface) >= 0)
        m_keyboardHold->left();
}

void WaylandSaverView::locked(void *data, zwp_locked_pointer_v1 *)
{
    auto *self = static_cast<WaylandSaverView *>(data);
    self->m_locked = true;
    self->m_lockX = self->m_pointerX;
    self->m_lockY = self->m_pointerY;
}

void WaylandSaverView::unlocked(void *data, zwp_locked_pointer_v1 *)
{
    static_cast<WaylandSaverView *>(data)->m_locked = false;
}
