/*
 * Turns the pointer and keyboard events of one seat into SeatEvents calls, the interface
 * WaylandSaverView implements. The capabilities event creates and destroys the two devices, whose
 * listeners get the WaylandSeat back through their data pointer and hand on what matters with
 * report(). Two pieces of state outlast an event: m_wheelTurnedInFrame gathers wheel turns until
 * the pointer's frame, and m_keysDown follows the keys held while a surface has the keyboard.
 */
#include "wayland_seat.h"

#include "relative-pointer-unstable-v1-client.h"

#include <wayland-client.h>

#include <unistd.h>

#include <utility>

namespace {

// The events that carry nothing we act on.
void ignoreAxisSource(void *, wl_pointer *, std::uint32_t) { }
void ignoreAxisStop(void *, wl_pointer *, std::uint32_t, std::uint32_t) { }
void ignoreModifiers(void *, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t)
{ }
void ignoreRepeat(void *, wl_keyboard *, std::int32_t, std::int32_t) { }

} // namespace

WaylandSeat::WaylandSeat(wl_seat *seat, std::uint32_t globalName,
                         zwp_relative_pointer_manager_v1 *relativePointers,
                         SeatEvents *const &events)
    : m_seat(seat)
    , m_globalName(globalName)
    , m_relativePointers(relativePointers)
    , m_events(events)
{
    // Static because libwayland keeps the address of the listener, not a copy.
    static const wl_seat_listener listener = {&capabilities, &WaylandSeat::name};
    wl_seat_add_listener(m_seat, &listener, this);
}

WaylandSeat::~WaylandSeat()
{
    dropPointer();
    if (m_keyboard)
        wl_keyboard_destroy(m_keyboard);
    wl_seat_destroy(m_seat);
}

void WaylandSeat::dropPointer()
{
    if (!m_pointer)
        return;
    // Told while the proxy still exists: the view compares it with its own and destroys the
    // pointer lock made on it.
    report(&SeatEvents::pointerGone, m_pointer);
    if (m_relativePointer)
        zwp_relative_pointer_v1_destroy(m_relativePointer);
    m_relativePointer = nullptr;
    wl_pointer_destroy(m_pointer);
    m_pointer = nullptr;
    // A turn whose frame never came must not count as a step of the next pointer.
    m_wheelTurnedInFrame = false;
}

// The event carries the whole set, not the change, so it is compared with the devices held. With
// pointer 1 and keyboard 2, going from 3 to 2 drops the pointer and leaves the keyboard as it is.
void WaylandSeat::capabilities(void *data, wl_seat *, std::uint32_t capabilities)
{
    auto *self = static_cast<WaylandSeat *>(data);
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (pointer && !self->m_pointer) {
        // The slots follow the protocol's event order. libwayland aborts on an event whose slot is
        // null, so the seat must be bound at a version that does not send the one after
        // axisDiscrete.
        static const wl_pointer_listener listener = {
                &enter,          &leave,        &motion, &button, &axis, &frame, &ignoreAxisSource,
                &ignoreAxisStop, &axisDiscrete, nullptr,
        };
        self->m_pointer = wl_seat_get_pointer(self->m_seat);
        wl_pointer_add_listener(self->m_pointer, &listener, self);
        if (self->m_relativePointers) {
            static const zwp_relative_pointer_v1_listener relativeListener = {&relativeMotion};
            self->m_relativePointer = zwp_relative_pointer_manager_v1_get_relative_pointer(
                    self->m_relativePointers, self->m_pointer);
            zwp_relative_pointer_v1_add_listener(self->m_relativePointer, &relativeListener, self);
        }
    } else if (!pointer) {
        self->dropPointer();
    }

    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (keyboard && !self->m_keyboard) {
        static const wl_keyboard_listener listener
                = {&keymap, &keyboardEnter, &keyboardLeave, &key, &ignoreModifiers, &ignoreRepeat};
        self->m_keyboard = wl_seat_get_keyboard(self->m_seat);
        wl_keyboard_add_listener(self->m_keyboard, &listener, self);
    } else if (!keyboard && self->m_keyboard) {
        wl_keyboard_destroy(self->m_keyboard);
        self->m_keyboard = nullptr;
    }
}

// The serial goes along because setting the cursor needs it. Coordinates are fixed point in
// 256ths: 2560 becomes 10.0.
void WaylandSeat::enter(void *data, wl_pointer *pointer, std::uint32_t serial, wl_surface *surface,
                        std::int32_t x, std::int32_t y)
{
    static_cast<WaylandSeat *>(data)->report(&SeatEvents::pointerEntered, pointer, serial, surface,
                                             wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void WaylandSeat::leave(void *data, wl_pointer *pointer, std::uint32_t, wl_surface *)
{
    static_cast<WaylandSeat *>(data)->report(&SeatEvents::pointerLeft, pointer);
}

void WaylandSeat::motion(void *data, wl_pointer *pointer, std::uint32_t, std::int32_t x,
                         std::int32_t y)
{
    static_cast<WaylandSeat *>(data)->report(&SeatEvents::pointerMoved, pointer,
                                             wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void WaylandSeat::button(void *data, wl_pointer *pointer, std::uint32_t, std::uint32_t,
                         std::uint32_t, std::uint32_t state)
{
    // Only the release counts, so a click is reported once, and with that button already up no
    // release is left over for a window beneath.
    if (state == WL_POINTER_BUTTON_STATE_RELEASED)
        static_cast<WaylandSeat *>(data)->report(&SeatEvents::buttonReleased, pointer);
}

void WaylandSeat::axis(void *data, wl_pointer *pointer, std::uint32_t, std::uint32_t,
                       std::int32_t value)
{
    if (value != 0)
        static_cast<WaylandSeat *>(data)->wheelTurned(pointer);
}

void WaylandSeat::axisDiscrete(void *data, wl_pointer *pointer, std::uint32_t, std::int32_t steps)
{
    if (steps != 0)
        static_cast<WaylandSeat *>(data)->wheelTurned(pointer);
}

// A notch that sends both axis 10 and discrete 1 sets the flag twice and still gives one
// wheelStepped.
void WaylandSeat::wheelTurned(wl_pointer *pointer)
{
    // A step comes as several events, on one axis or both, that a frame closes: it is reported
    // once, at the frame. Before frames each event stood alone.
    if (wl_pointer_get_version(pointer) < WL_POINTER_FRAME_SINCE_VERSION)
        report(&SeatEvents::wheelStepped, pointer);
    else
        m_wheelTurnedInFrame = true;
}

void WaylandSeat::frame(void *data, wl_pointer *pointer)
{
    auto *self = static_cast<WaylandSeat *>(data);
    if (std::exchange(self->m_wheelTurnedInFrame, false))
        self->report(&SeatEvents::wheelStepped, pointer);
}

// The distances are dropped, as the view needs only the fact of a move while the pointer is
// locked. It knows the device by its wl_pointer, so that is passed.
void WaylandSeat::relativeMotion(void *data, zwp_relative_pointer_v1 *, std::uint32_t,
                                 std::uint32_t, std::int32_t, std::int32_t, std::int32_t,
                                 std::int32_t)
{
    auto *self = static_cast<WaylandSeat *>(data);
    self->report(&SeatEvents::pointerMovedRelative, self->m_pointer);
}

// The descriptor belongs to the receiver: left open, each keymap would use up one more.
void WaylandSeat::keymap(void *, wl_keyboard *, std::uint32_t, std::int32_t descriptor,
                         std::uint32_t)
{
    // Keys do nothing, so their map is not read.
    ::close(descriptor);
}

void WaylandSeat::keyboardEnter(void *data, wl_keyboard *, std::uint32_t, wl_surface *surface,
                                wl_array *keys)
{
    auto *self = static_cast<WaylandSeat *>(data);
    const auto *held = static_cast<const std::uint32_t *>(keys->data);
    // The array's size is in bytes: 8 bytes are two held keys. Keys pressed before the surface got
    // the keyboard are thus counted too.
    self->m_keysDown.assign(held, held + keys->size / sizeof *held);
    self->report(&SeatEvents::keyboardEntered, surface);
}

void WaylandSeat::keyboardLeave(void *data, wl_keyboard *, std::uint32_t, wl_surface *surface)
{
    auto *self = static_cast<WaylandSeat *>(data);
    // Later releases go elsewhere, so keys kept here would seem held.
    self->m_keysDown.clear();
    self->report(&SeatEvents::keyboardLeft, surface);
}

void WaylandSeat::key(void *data, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t key,
                      std::uint32_t state)
{
    // A compositor keeps the presses of its own shortcuts, but may pass on their releases.
    auto *self = static_cast<WaylandSeat *>(data);
    // Erased on a press too, so a key is never listed twice; a release without a known press
    // changes nothing. From {56}, pressing 62 gives {56, 62}, and releasing 56 leaves {62}.
    std::erase(self->m_keysDown, key);
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED)
        self->m_keysDown.push_back(key);
}
