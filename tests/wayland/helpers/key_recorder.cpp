/*
 * Opens one Wayland window and turns the events it gets into lines on standard output. The
 * constructor binds the globals, sets up the window and makes a first commit without a buffer;
 * run() then dispatches events until the connection fails. The compositor's configure events lead
 * to paint(), and the seat's capabilities lead to the keyboard and pointer whose listeners print.
 * Callers check error() before run(), since a failed constructor may leave no display to dispatch.
 */
#include "key_recorder.h"

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Teal: neither black nor one of the drops' greys, so any of it left over the saver shows.
constexpr std::uint32_t Colour = 0xff008080;

// Keys and buttons share this, as wl_keyboard and wl_pointer both send 0 for released and 1 for
// pressed.
const char *stateName(std::uint32_t state)
{
    return state ? "pressed" : "released";
}

void say(const char *line)
{
    std::printf("%s\n", line);
    // A pipe makes stdout fully buffered, so without the flush a waiting reader would not see the
    // line in time.
    std::fflush(stdout);
}

// The code is printed as the compositor sends it, with no keymap applied: code 30 with state 1
// gives "key 30 pressed".
void sayEvent(const char *what, std::uint32_t code, std::uint32_t state)
{
    std::printf("%s %u %s\n", what, code, stateName(state));
    std::fflush(stdout);
}

// The keymap's descriptor belongs to the client once received, so it is closed though the map goes
// unread. The null last entry is for an event newer than version 1, which announce() binds, so it
// is not sent.
const wl_keyboard_listener KeyboardListener {
        [](void *, wl_keyboard *, std::uint32_t, int fd, std::uint32_t) { close(fd); },
        [](void *, wl_keyboard *, std::uint32_t, wl_surface *, wl_array *) { say("focus"); },
        [](void *, wl_keyboard *, std::uint32_t, wl_surface *) { say("unfocus"); },
        [](void *, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t key,
           std::uint32_t state) { sayEvent("key", key, state); },
        [](void *, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
           std::uint32_t) {},
        nullptr,
};

const wl_pointer_listener PointerListener {
        [](void *, wl_pointer *, std::uint32_t, wl_surface *, wl_fixed_t, wl_fixed_t) {},
        [](void *, wl_pointer *, std::uint32_t, wl_surface *) {},
        [](void *, wl_pointer *, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
        [](void *, wl_pointer *, std::uint32_t, std::uint32_t, std::uint32_t button,
           std::uint32_t state) { sayEvent("button", button, state); },
        [](void *, wl_pointer *, std::uint32_t, std::uint32_t axis, wl_fixed_t) {
            // Prints the axis alone, 0 for vertical and 1 for horizontal; the distance is dropped.
            std::printf("axis %u\n", axis);
            std::fflush(stdout);
        },
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
};

// A client that leaves pings unanswered may be treated as hung.
const xdg_wm_base_listener WindowManagerListener {
        [](void *, xdg_wm_base *base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

} // namespace

KeyRecorder::KeyRecorder(bool inhibitIdle)
{
    // libwayland keeps the pointer to a listener rather than a copy, so these tables must outlive
    // the constructor.
    static const wl_registry_listener registryListener {&KeyRecorder::announce,
                                                        &KeyRecorder::withdraw};
    static const xdg_surface_listener surfaceListener {&KeyRecorder::configureSurface};
    static const xdg_toplevel_listener toplevelListener {
            &KeyRecorder::configureToplevel,
            [](void *, xdg_toplevel *) {},
            nullptr,
            nullptr,
    };
    m_display = wl_display_connect(nullptr);
    if (!m_display) {
        m_error = "cannot connect to the compositor";
        return;
    }
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    // Waits until the compositor has answered, by which time announce() has run for the globals it
    // already had.
    wl_display_roundtrip(m_display);
    if (!m_compositor || !m_shm || !m_seat || !m_windowManager) {
        m_error = "the compositor offers no compositor, shm, seat or xdg_wm_base";
        return;
    }
    if (inhibitIdle && !m_inhibitManager) {
        m_error = "the compositor offers no zwp_idle_inhibit_manager_v1";
        return;
    }
    xdg_wm_base_add_listener(m_windowManager, &WindowManagerListener, this);
    m_surface = wl_compositor_create_surface(m_compositor);
    m_xdgSurface = xdg_wm_base_get_xdg_surface(m_windowManager, m_surface);
    xdg_surface_add_listener(m_xdgSurface, &surfaceListener, this);
    m_toplevel = xdg_surface_get_toplevel(m_xdgSurface);
    xdg_toplevel_add_listener(m_toplevel, &toplevelListener, this);
    xdg_toplevel_set_title(m_toplevel, "Velmora test: key recorder");
    if (inhibitIdle)
        m_inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(m_inhibitManager, m_surface);
    // xdg-shell wants this first commit without a buffer; the compositor answers with a configure,
    // and only after that may one be attached.
    wl_surface_commit(m_surface);
}

KeyRecorder::~KeyRecorder()
{
    if (m_display)
        wl_display_disconnect(m_display);
}

int KeyRecorder::run()
{
    while (wl_display_dispatch(m_display) >= 0) { }
    return 0;
}

void KeyRecorder::announce(void *data, wl_registry *registry, std::uint32_t name,
                           const char *interface, std::uint32_t)
{
    static const wl_seat_listener seatListener {&KeyRecorder::seatCapabilities, nullptr};
    auto *self = static_cast<KeyRecorder *>(data);
    // Asks for version 1 whatever is offered, which keeps later events, and so the listeners' null
    // entries, out of play.
    const auto bind
            = [&](const wl_interface &type) { return wl_registry_bind(registry, name, &type, 1); };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        self->m_compositor = static_cast<wl_compositor *>(bind(wl_compositor_interface));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        self->m_shm = static_cast<wl_shm *>(bind(wl_shm_interface));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        self->m_windowManager = static_cast<xdg_wm_base *>(bind(xdg_wm_base_interface));
    } else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0) {
        self->m_inhibitManager = static_cast<zwp_idle_inhibit_manager_v1 *>(
                bind(zwp_idle_inhibit_manager_v1_interface));
    } else if (!self->m_seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        self->m_seat = static_cast<wl_seat *>(bind(wl_seat_interface));
        wl_seat_add_listener(self->m_seat, &seatListener, self);
    }
}

// Does nothing but must exist, because libwayland aborts when an event meets a null listener
// entry.
void KeyRecorder::withdraw(void *, wl_registry *, std::uint32_t) { }

// The devices come when the tests' input client makes them, which may be after this window.
void KeyRecorder::seatCapabilities(void *data, wl_seat *seat, std::uint32_t capabilities)
{
    auto *self = static_cast<KeyRecorder *>(data);
    // Capabilities can be announced repeatedly; the check for an existing device keeps each key
    // from being printed twice.
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !self->m_keyboard) {
        self->m_keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(self->m_keyboard, &KeyboardListener, self);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !self->m_pointer) {
        self->m_pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(self->m_pointer, &PointerListener, self);
    }
}

void KeyRecorder::configureToplevel(void *data, xdg_toplevel *, std::int32_t width,
                                    std::int32_t height, wl_array *)
{
    auto *self = static_cast<KeyRecorder *>(data);
    // Zero leaves the size to the client, so the last one stays, at first 320 by 240. It is just
    // stored here: the xdg_surface configure that closes the sequence does the painting.
    if (width > 0 && height > 0) {
        self->m_width = width;
        self->m_height = height;
    }
}

void KeyRecorder::configureSurface(void *data, xdg_surface *surface, std::uint32_t serial)
{
    auto *self = static_cast<KeyRecorder *>(data);
    // The acknowledgement must precede the commit in paint() that answers this configure.
    xdg_surface_ack_configure(surface, serial);
    self->paint();
    if (!self->m_shown) {
        self->m_shown = true;
        say("shown");
    }
}

void KeyRecorder::paint()
{
    // At an unchanged size the old buffer still serves, and the bare commit applies the
    // acknowledged configure.
    if (m_buffer && m_bufferWidth == m_width && m_bufferHeight == m_height) {
        wl_surface_commit(m_surface);
        return;
    }
    // Four bytes a pixel: 320 by 240 gives a stride of 1280 and 307200 bytes, or 76800 pixels.
    const int stride = m_width * 4;
    const std::size_t size = std::size_t(stride) * m_height;
    const int fd = memfd_create("velmora-test-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    void *pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return;
    }
    auto *pixel = static_cast<std::uint32_t *>(pixels);
    for (std::size_t i = 0; i < size / 4; ++i)
        pixel[i] = Colour;
    // The pixels live on in the memory file, which the compositor maps for itself.
    munmap(pixels, size);
    wl_shm_pool *pool = wl_shm_create_pool(m_shm, fd, int(size));
    if (m_buffer)
        wl_buffer_destroy(m_buffer);
    m_buffer
            = wl_shm_pool_create_buffer(pool, 0, m_width, m_height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when the
    // pool was requested, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    m_bufferWidth = m_width;
    m_bufferHeight = m_height;
    wl_surface_attach(m_surface, m_buffer, 0, 0);
    wl_surface_damage(m_surface, 0, 0, m_width, m_height);
    wl_surface_commit(m_surface);
}
