#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <string>

struct org_kde_kwin_fake_input;
struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// A pointer and a keyboard of our own on the compositor's seat: with no real input device, the
// seat has nothing else, and no client would get any input. wlroots' virtual pointer and
// keyboard where the compositor offers them (sway), else KWin's fake input, which feeds KWin's
// own seat. Each call sends one event and returns once the compositor has handled it.
class VirtualInput
{
public:
    VirtualInput();
    ~VirtualInput();
    VirtualInput(const VirtualInput &) = delete;
    VirtualInput &operator=(const VirtualInput &) = delete;

    // Empty when both devices are on the seat; else why not.
    std::string error() const { return m_error; }

    bool moveBy(double dx, double dy);
    // To a place in the outputs' layout, of the layout's size.
    bool moveTo(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    // A Linux input event code, BTN_LEFT for one.
    bool button(std::uint32_t code, bool pressed);
    // Steps of a wheel across and down (negative: left and up), both in one frame.
    bool turnWheel(int across, int down);
    // Presses and releases one chord: key names as xkb spells them, joined by "+", the
    // modifiers ("alt", "ctrl", "shift", "super") first: "alt+x", "Escape".
    bool pressChord(const std::string &chord);

private:
    static void announce(void *data, wl_registry *registry, std::uint32_t name,
                         const char *interface, std::uint32_t version);
    static void withdraw(void *data, wl_registry *registry, std::uint32_t name);

    bool makeVirtualDevices();
    bool compileKeymap();
    bool sendKeymap();
    bool key(xkb_keycode_t code, bool pressed);
    xkb_keycode_t keycodeOf(const std::string &name) const;
    bool settle();

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    zwlr_virtual_pointer_manager_v1 *m_pointerManager = nullptr;
    zwp_virtual_keyboard_manager_v1 *m_keyboardManager = nullptr;
    zwlr_virtual_pointer_v1 *m_pointer = nullptr;
    zwp_virtual_keyboard_v1 *m_keyboard = nullptr;
    org_kde_kwin_fake_input *m_fakeInput = nullptr;
    xkb_context *m_context = nullptr;
    xkb_keymap *m_keymap = nullptr;
    xkb_state *m_state = nullptr;
    std::string m_error;
};
