#pragma once

#include <cstdint>
#include <vector>

struct wl_array;
struct wl_keyboard;
struct wl_pointer;
struct wl_seat;
struct wl_surface;
struct zwp_relative_pointer_manager_v1;
struct zwp_relative_pointer_v1;

// What a seat's pointer reports, in the coordinates of the surface it is over, and where its
// keyboard goes.
class SeatEvents
{
public:
    virtual void pointerEntered(wl_pointer *pointer, std::uint32_t serial, wl_surface *surface,
                                double x, double y)
            = 0;
    virtual void pointerLeft(wl_pointer *pointer) = 0;
    virtual void pointerMoved(wl_pointer *pointer, double x, double y) = 0;
    // Motion of the device itself, reported also while the pointer is locked in place.
    virtual void pointerMovedRelative(wl_pointer *pointer) = 0;
    // A button let go: a press alone would leave its release to the window beneath once the
    // saver has gone.
    virtual void buttonReleased(wl_pointer *pointer) = 0;
    // The wheel turned, or a touchpad scrolled, on either axis: once for all of one frame.
    virtual void wheelStepped(wl_pointer *pointer) = 0;
    // The pointer goes with a seat that lost it or went away.
    virtual void pointerGone(wl_pointer *pointer) = 0;
    // The surface is null where it is gone already.
    virtual void keyboardEntered(wl_surface *surface) = 0;
    virtual void keyboardLeft(wl_surface *surface) = 0;

protected:
    ~SeatEvents() = default;
};

// A seat: its pointer goes to events; its keyboard is taken only so that keys come to us, and
// they do nothing, but where it goes goes to events too.
class WaylandSeat
{
public:
    // relativePointers may be null; events reports nowhere while null.
    WaylandSeat(wl_seat *seat, std::uint32_t globalName,
                zwp_relative_pointer_manager_v1 *relativePointers, SeatEvents *const &events);
    ~WaylandSeat();
    WaylandSeat(const WaylandSeat &) = delete;
    WaylandSeat &operator=(const WaylandSeat &) = delete;

    std::uint32_t globalName() const { return m_globalName; }
    // Keys held on the saver's surfaces: their releases would reach the window beneath once
    // the saver has gone.
    bool keysDown() const { return !m_keysDown.empty(); }

private:
    void dropPointer();
    template<typename Event, typename... Args> void report(Event event, Args... args)
    {
        if (m_events)
            (m_events->*event)(args...);
    }
    static void capabilities(void *data, wl_seat *, std::uint32_t capabilities);
    static void name(void *, wl_seat *, const char *) { }
    static void enter(void *data, wl_pointer *pointer, std::uint32_t serial, wl_surface *surface,
                      std::int32_t x, std::int32_t y);
    static void leave(void *data, wl_pointer *pointer, std::uint32_t, wl_surface *);
    static void motion(void *data, wl_pointer *pointer, std::uint32_t, std::int32_t x,
                       std::int32_t y);
    static void button(void *data, wl_pointer *pointer, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t state);
    static void axis(void *data, wl_pointer *pointer, std::uint32_t, std::uint32_t,
                     std::int32_t value);
    static void axisDiscrete(void *data, wl_pointer *pointer, std::uint32_t, std::int32_t steps);
    void wheelTurned(wl_pointer *pointer);
    static void frame(void *data, wl_pointer *pointer);
    static void relativeMotion(void *data, zwp_relative_pointer_v1 *, std::uint32_t, std::uint32_t,
                               std::int32_t, std::int32_t, std::int32_t, std::int32_t);
    static void keymap(void *, wl_keyboard *, std::uint32_t, std::int32_t descriptor,
                       std::uint32_t);
    static void keyboardEnter(void *data, wl_keyboard *, std::uint32_t, wl_surface *surface,
                              wl_array *);
    static void keyboardLeave(void *data, wl_keyboard *, std::uint32_t, wl_surface *surface);
    static void key(void *data, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t key,
                    std::uint32_t state);

    wl_seat *m_seat;
    std::uint32_t m_globalName;
    zwp_relative_pointer_manager_v1 *m_relativePointers;
    SeatEvents *const &m_events;
    wl_pointer *m_pointer = nullptr;
    zwp_relative_pointer_v1 *m_relativePointer = nullptr;
    wl_keyboard *m_keyboard = nullptr;
    std::vector<std::uint32_t> m_keysDown;
    bool m_wheelTurnedInFrame = false;
};
