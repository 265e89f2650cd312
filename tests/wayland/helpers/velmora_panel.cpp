// A panel for the tests, as a desktop's bar is one: a strip along the top of an output on the
// layer shell's top layer, keeping its height for itself, in a colour that is neither black nor a
// drop's grey. Says "shown" on standard output once the compositor shows it, then runs until
// killed.
#include "layer-shell-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// As XRGB8888 this is red ff, green 80 and blue 00, an orange; the format ignores the top byte.
constexpr std::uint32_t Colour = 0xffff8000;
constexpr std::uint32_t Height = 30;

// Both listeners get this as their data pointer. It lives on main's stack, which outlasts the
// dispatching of events.
struct Panel
{
    wl_compositor *compositor = nullptr;
    wl_shm *shm = nullptr;
    zwlr_layer_shell_v1 *layerShell = nullptr;
    wl_surface *surface = nullptr;
    wl_buffer *buffer = nullptr;
    bool shown = false;
};

// Binds the three globals the panel needs. One the compositor lacks stays null, which main tests
// after its round trip.
void announce(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
              std::uint32_t)
{
    auto *panel = static_cast<Panel *>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        panel->compositor = static_cast<wl_compositor *>(
                wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        panel->shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
        panel->layerShell = static_cast<zwlr_layer_shell_v1 *>(
                wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
}

// Each pixel takes 4 bytes: 800 by 30 gives a stride of 3200 and 96000 bytes, filled as 24000
// pixels. A zero width or height ends in null, as mmap refuses an empty length.
wl_buffer *filledBuffer(wl_shm *shm, std::uint32_t width, std::uint32_t height)
{
    // Widened first, so that the product is not computed in 32 bits.
    const std::size_t bytes = std::size_t {width} * height * 4;
    const int descriptor = memfd_create("velmora-panel", MFD_CLOEXEC);
    if (descriptor < 0 || ftruncate(descriptor, static_cast<off_t>(bytes)) != 0)
        return nullptr;
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    std::fill_n(static_cast<std::uint32_t *>(memory), bytes / 4, Colour);
    munmap(memory, bytes);
    wl_shm_pool *pool = wl_shm_create_pool(shm, descriptor, static_cast<std::int32_t>(bytes));
    wl_buffer *buffer = wl_shm_pool_create_buffer(
            pool, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
            static_cast<std::int32_t>(width * 4), WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor for the
    // request, so both can go while the compositor still needs the pixels.
    wl_shm_pool_destroy(pool);
    close(descriptor);
    return buffer;
}

void configure(void *data, zwlr_layer_surface_v1 *layerSurface, std::uint32_t serial,
               std::uint32_t width, std::uint32_t height)
{
    auto *panel = static_cast<Panel *>(data);
    // The acknowledgement has to precede the commit that answers this configure. The width is
    // known only from here, since main leaves it to the compositor.
    zwlr_layer_surface_v1_ack_configure(layerSurface, serial);
    if (panel->buffer)
        wl_buffer_destroy(panel->buffer);
    panel->buffer = filledBuffer(panel->shm, width, height);
    wl_surface_attach(panel->surface, panel->buffer, 0, 0);
    wl_surface_damage(panel->surface, 0, 0, static_cast<std::int32_t>(width),
                      static_cast<std::int32_t>(height));
    wl_surface_commit(panel->surface);
    // A later configure draws again but prints nothing more. The flush matters when standard
    // output is a pipe, where the line would otherwise sit in the buffer.
    if (!panel->shown && panel->buffer) {
        panel->shown = true;
        std::printf("shown\n");
        std::fflush(stdout);
    }
}

} // namespace

int main()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot connect to the compositor\n");
        return 1;
    }
    Panel panel;
    static const wl_registry_listener registryListener {
            &announce, [](void *, wl_registry *, std::uint32_t) {}};
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, &panel);
    wl_display_roundtrip(display);
    if (!panel.compositor || !panel.shm || !panel.layerShell) {
        std::fprintf(stderr, "the compositor offers no compositor, shm or layer shell\n");
        return 1;
    }
    panel.surface = wl_compositor_create_surface(panel.compositor);
    zwlr_layer_surface_v1 *layerSurface = zwlr_layer_shell_v1_get_layer_surface(
            panel.layerShell, panel.surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_TOP,
            "velmora-test-panel");
    static const zwlr_layer_surface_v1_listener layerListener {
            &configure, [](void *, zwlr_layer_surface_v1 *) {}};
    zwlr_layer_surface_v1_add_listener(layerSurface, &layerListener, &panel);
    // A width of 0 leaves the choice to the compositor, which the protocol allows only with the
    // surface anchored to both the left and the right edge.
    zwlr_layer_surface_v1_set_size(layerSurface, 0, Height);
    zwlr_layer_surface_v1_set_anchor(layerSurface,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP
                                             | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT
                                             | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layerSurface, Height);
    // This first commit carries no buffer on purpose: the layer shell answers it with a configure,
    // and only after that may a buffer be attached.
    wl_surface_commit(panel.surface);
    // Blocks for events and runs configure from here; it ends when the connection fails.
    while (wl_display_dispatch(display) >= 0) { }
    return 0;
}
