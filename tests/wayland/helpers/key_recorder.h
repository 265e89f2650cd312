#pragma once

#include <cstdint>
#include <string>

struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;
struct zwp_idle_inhibit_manager_v1;
struct zwp_idle_inhibitor_v1;

// An ordinary window in one flat colour that writes to standard output what input reaches it,
// one line each: "shown", "focus", "unfocus", "key CODE pressed|released",
// "button CODE pressed|released", "axis AXIS" (a scroll). The window a user had open beneath
// the saver; with `inhibitIdle`, one that keeps the session from going idle while it shows, as a
// player does.
class KeyRecorder
{
public:
    explicit KeyRecorder(bool inhibitIdle);
    ~KeyRecorder();
    KeyRecorder(const KeyRecorder &) = delete;
    KeyRecorder &operator=(const KeyRecorder &) = delete;

    // Empty when the window is on its way; else why not.
    std::string error() const { return m_error; }
    // Until the compositor goes away.
    int run();

private:
    static void announce(void *data, wl_registry *registry, std::uint32_t name,
                         const char *interface, std::uint32_t version);
    static void withdraw(void *data, wl_registry *registry, std::uint32_t name);
    static void seatCapabilities(void *data, wl_seat *seat, std::uint32_t capabilities);
    static void configureSurface(void *data, xdg_surface *surface, std::uint32_t serial);
    static void configureToplevel(void *data, xdg_toplevel *toplevel, std::int32_t width,
                                  std::int32_t height, struct wl_array *states);

    void paint();

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_compositor *m_compositor = nullptr;
    wl_shm *m_shm = nullptr;
    wl_seat *m_seat = nullptr;
    xdg_wm_base *m_windowManager = nullptr;
    zwp_idle_inhibit_manager_v1 *m_inhibitManager = nullptr;
    zwp_idle_inhibitor_v1 *m_inhibitor = nullptr;
    wl_surface *m_surface = nullptr;
    xdg_surface *m_xdgSurface = nullptr;
    xdg_toplevel *m_toplevel = nullptr;
    wl_pointer *m_pointer = nullptr;
    wl_keyboard *m_keyboard = nullptr;
    wl_buffer *m_buffer = nullptr;
    int m_width = 320;
    int m_height = 240;
    int m_bufferWidth = 0;
    int m_bufferHeight = 0;
    bool m_shown = false;
    std::string m_error;
};
