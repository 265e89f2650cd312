/*
 * Sends pointer and keyboard events to a Wayland compositor over one of two routes, virtual
 * devices or KWin's fake input. The constructor connects, lets announce() bind the globals,
 * compiles a US keymap and then sets up a route; if a step fails, it leaves the reason in m_error.
 * The methods that send input look at m_fakeInput first to pick the route, and end in settle(), so
 * a lost connection comes back as false. The keymap serves both routes, because pressChord() finds
 * its key codes there; the virtual keyboard also needs it sent ahead of any key.
 */
#include "virtual_input.h"

#include "fake-input-client-protocol.h"
#include "virtual-keyboard-client-protocol.h"
#include "virtual-pointer-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// An xkb key code of an evdev keymap is the kernel's code plus 8, while both protocols take the
// kernel's: the key A is 38 in the keymap and goes out as 30.
constexpr std::uint32_t EvdevOffset = 8;
// What a wheel's step scrolls, as libinput reports it.
constexpr double StepLength = 15;

// Milliseconds of a clock that is never set back, cut to the 32 bits an event's time has. The
// value wraps after about 49 days, so only the difference between two times means anything.
std::uint32_t now()
{
    using namespace std::chrono;
    return std::uint32_t(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Turns the four short modifier names into the keysym names of the left-hand keys. Other names
// pass through unchanged, so "Escape" and even "Alt_R" work as they are.
std::string modifierKey(const std::string &name)
{
    if (name == "alt")
        return "Alt_L";
    if (name == "ctrl")
        return "Control_L";
    if (name == "shift")
        return "Shift_L";
    if (name == "super")
        return "Super_L";
    return name;
}

} // namespace

VirtualInput::VirtualInput()
{
    // Static because libwayland keeps the pointer to the listener rather than a copy, and
    // announce() can still be called in later roundtrips, after the constructor has returned.
    static const wl_registry_listener listener {&VirtualInput::announce, &VirtualInput::withdraw};
    m_display = wl_display_connect(nullptr);
    if (!m_display) {
        m_error = "cannot connect to the compositor";
        return;
    }
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    // The globals arrive as events: until this roundtrip has dispatched them to announce(), the
    // seat and the managers are all null.
    wl_display_roundtrip(m_display);
    if (!compileKeymap())
        return;
    // Some compositors (phoc without XWayland) make their seat only once a device comes: a
    // virtual pointer on no seat in particular brings it.
    if (!m_seat && m_pointerManager && m_keyboardManager) {
        m_pointer
                = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_pointerManager, nullptr);
        // The seat made in answer is announced during this roundtrip, which fills m_seat before
        // the next check. The pointer stays in m_pointer for makeVirtualDevices() to keep.
        wl_display_roundtrip(m_display);
    }
    if (m_seat && m_pointerManager && m_keyboardManager) {
        // sendKeymap() leaves its own reason in m_error, which is kept; settle() leaves none, so
        // the general message stands in.
        if (!makeVirtualDevices() || !settle())
            m_error = m_error.empty() ? "the compositor refused the devices" : m_error;
        return;
    }
    if (m_fakeInput) {
        // KWin answers nothing: it takes the request or, without the permission it asks for,
        // silently drops every event.
        org_kde_kwin_fake_input_authenticate(m_fakeInput, "velmora-tests", "the tests' user");
        if (!settle())
            m_error = "the compositor refused the fake input";
        return;
    }
    m_error = "the compositor offers neither a seat with a virtual pointer and keyboard nor fake "
              "input";
}

// Needs the seat and both managers. A pointer already made to bring the seat is kept, so there is
// never a second one. The keymap goes last, as it is sent through the new keyboard, and a key sent
// before it would be a protocol error.
bool VirtualInput::makeVirtualDevices()
{
    if (!m_pointer)
        m_pointer
                = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_pointerManager, m_seat);
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_keyboardManager, m_seat);
    return sendKeymap();
}

// Each member is tested because the constructor can return early with any of the later ones still
// null. The Wayland objects go before the display they belong to, since disconnecting frees the
// connection they would send their requests on.
VirtualInput::~VirtualInput()
{
    if (m_pointer)
        zwlr_virtual_pointer_v1_destroy(m_pointer);
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_pointerManager)
        zwlr_virtual_pointer_manager_v1_destroy(m_pointerManager);
    if (m_keyboardManager)
        zwp_virtual_keyboard_manager_v1_destroy(m_keyboardManager);
    if (m_fakeInput)
        org_kde_kwin_fake_input_destroy(m_fakeInput);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_state)
        xkb_state_unref(m_state);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_context)
        xkb_context_unref(m_context);
    if (m_display)
        wl_display_disconnect(m_display);
}

void VirtualInput::announce(void *data, wl_registry *registry, std::uint32_t name,
                            const char *interface, std::uint32_t)
{
    auto *self = static_cast<VirtualInput *>(data);
    // The first seat wins: a further one fails this test, matches none of the names below and is
    // ignored.
    if (!self->m_seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        self->m_seat
                = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        self->m_pointerManager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        self->m_keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0)
        // Version 4 brings the keys.
        self->m_fakeInput = static_cast<org_kde_kwin_fake_input *>(
                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

// Does nothing, but has to exist: libwayland aborts when an event arrives for a listener entry
// that is null.
void VirtualInput::withdraw(void *, wl_registry *, std::uint32_t) { }

// The keys' codes come from it even where the compositor keeps a keymap of its own (KWin's is
// the same US one).
bool VirtualInput::compileKeymap()
{
    // Each step runs only if the one before it succeeded, so a failure anywhere leaves m_state
    // null and the one check below covers all three.
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names {"evdev", "pc105", "us", "", ""};
    m_keymap = m_context ? xkb_keymap_new_from_names(m_context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
                         : nullptr;
    m_state = m_keymap ? xkb_state_new(m_keymap) : nullptr;
    if (!m_state)
        m_error = "no US keymap could be compiled";
    return m_state != nullptr;
}

// Hands the keymap over as text in an anonymous file, since the protocol takes a file descriptor
// and a size rather than a string.
bool VirtualInput::sendKeymap()
{
    char *text = xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text) {
        m_error = "no US keymap could be compiled";
        return false;
    }
    // The closing null byte is counted, written and included in the size sent, so the reader finds
    // a terminated string.
    const std::size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("velmora-test-keymap", MFD_CLOEXEC);
    // A short write counts as a failure too, as half a keymap would not parse.
    const bool written = fd >= 0 && write(fd, text, size) == ssize_t(size);
    std::free(text);
    if (!written) {
        m_error = "the keymap could not be written";
        if (fd >= 0)
            close(fd);
        return false;
    }
    zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   std::uint32_t(size));
    // Our copy can go at once: libwayland duplicated the descriptor when it queued the request.
    close(fd);
    return true;
}

// Returns once the compositor has handled every request sent before it. False means that the
// connection is gone, which includes a protocol error raised by one of those requests.
bool VirtualInput::settle()
{
    return wl_display_roundtrip(m_display) >= 0;
}

bool VirtualInput::moveBy(double dx, double dy)
{
    if (m_fakeInput) {
        org_kde_kwin_fake_input_pointer_motion(m_fakeInput, wl_fixed_from_double(dx),
                                               wl_fixed_from_double(dy));
        return settle();
    }
    // Wayland's fixed-point numbers have 8 bits of fraction, so a move is rounded to 1/256: 0.5
    // goes out as 128.
    zwlr_virtual_pointer_v1_motion(m_pointer, now(), wl_fixed_from_double(dx),
                                   wl_fixed_from_double(dy));
    // The frame ends the group of events that belong together.
    zwlr_virtual_pointer_v1_frame(m_pointer);
    return settle();
}

bool VirtualInput::moveTo(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                          std::uint32_t height)
{
    if (m_fakeInput) {
        // In the layout's own coordinates, which KWin starts at the origin.
        org_kde_kwin_fake_input_pointer_motion_absolute(m_fakeInput, wl_fixed_from_int(int(x)),
                                                        wl_fixed_from_int(int(y)));
        return settle();
    }
    // The place counts as a fraction of the size given: 500 of a width of 1000 is the middle of
    // the layout, whatever its real width.
    zwlr_virtual_pointer_v1_motion_absolute(m_pointer, now(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(m_pointer);
    return settle();
}

// One call is one change of state: a button pressed here stays down until a second call releases
// it.
bool VirtualInput::button(std::uint32_t code, bool pressed)
{
    if (m_fakeInput) {
        org_kde_kwin_fake_input_button(m_fakeInput, code,
                                       pressed ? WL_POINTER_BUTTON_STATE_PRESSED
                                               : WL_POINTER_BUTTON_STATE_RELEASED);
        return settle();
    }
    zwlr_virtual_pointer_v1_button(m_pointer, now(), code,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED
                                           : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(m_pointer);
    return settle();
}

// An axis with no steps sends no event: (0, 1) gives a single vertical one of 15, (-1, 0) a single
// horizontal one of -15.
bool VirtualInput::turnWheel(int across, int down)
{
    const std::pair<std::uint32_t, int> axes[] {{WL_POINTER_AXIS_HORIZONTAL_SCROLL, across},
                                                {WL_POINTER_AXIS_VERTICAL_SCROLL, down}};
    if (m_fakeInput) {
        for (const auto &[axis, steps] : axes) {
            if (steps != 0)
                org_kde_kwin_fake_input_axis(m_fakeInput, axis,
                                             wl_fixed_from_double(steps * StepLength));
        }
        return settle();
    }
    zwlr_virtual_pointer_v1_axis_source(m_pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
    for (const auto &[axis, steps] : axes) {
        // The step count goes along with the distance, so 3 steps are sent as 45 with a count of
        // 3. Both axes come before the one frame below, which makes them a single scroll.
        if (steps != 0)
            zwlr_virtual_pointer_v1_axis_discrete(m_pointer, now(), axis,
                                                  wl_fixed_from_double(steps * StepLength), steps);
    }
    zwlr_virtual_pointer_v1_frame(m_pointer);
    return settle();
}

// Finds the key that gives the named symbol without any modifier. The exact spelling is tried
// first and the case ignored only if that names nothing, so "escape" finds Escape. "A" is a symbol
// of its own that needs Shift, so no key is found for it: such a chord is written "shift+a".
xkb_keycode_t VirtualInput::keycodeOf(const std::string &name) const
{
    xkb_keysym_t wanted = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (wanted == XKB_KEY_NoSymbol)
        wanted = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    // An unknown name fails the condition at once, and no key is looked at. Where several keys
    // carry the symbol, the lowest code is returned.
    for (xkb_keycode_t code = xkb_keymap_min_keycode(m_keymap);
         wanted != XKB_KEY_NoSymbol && code <= xkb_keymap_max_keycode(m_keymap); ++code) {
        const xkb_keysym_t *symbols = nullptr;
        // Layout 0, level 0: what the key gives with nothing held.
        const int count = xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, 0, &symbols);
        for (int i = 0; i < count; ++i) {
            if (symbols[i] == wanted)
                return code;
        }
    }
    return XKB_KEYCODE_INVALID;
}

bool VirtualInput::key(xkb_keycode_t code, bool pressed)
{
    if (m_fakeInput) {
        // KWin keeps the modifiers' state itself.
        org_kde_kwin_fake_input_keyboard_key(m_fakeInput, code - EvdevOffset,
                                             pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                     : WL_KEYBOARD_KEY_STATE_RELEASED);
        return settle();
    }
    zwp_virtual_keyboard_v1_key(m_keyboard, now(), code - EvdevOffset,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                        : WL_KEYBOARD_KEY_STATE_RELEASED);
    // The virtual keyboard has to report the modifiers itself, so they are tracked in m_state and
    // sent after each key. Without this, the x of "alt+x" would arrive as a plain x.
    xkb_state_update_key(m_state, code, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
    zwp_virtual_keyboard_v1_modifiers(
            m_keyboard, xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE));
    return settle();
}

// For "alt+x" the events are Alt_L down, x down, x up, Alt_L up.
bool VirtualInput::pressChord(const std::string &chord)
{
    std::vector<xkb_keycode_t> codes;
    std::istringstream parts(chord);
    for (std::string part; std::getline(parts, part, '+');) {
        const xkb_keycode_t code = keycodeOf(modifierKey(part));
        // All the names are looked up before the first press, so an unknown one fails the chord
        // with no key left down.
        if (code == XKB_KEYCODE_INVALID) {
            m_error = "no key " + part;
            return false;
        }
        codes.push_back(code);
    }
    for (const xkb_keycode_t code : codes) {
        if (!key(code, true))
            return false;
    }
    // Released in reverse, so that the modifiers are still held when the key they modify goes up.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        if (!key(*code, false))
            return false;
    }
    return true;
}
