#pragma once

#include "wayland_output.h"
#include "wayland_seat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wl_compositor;
struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_subcompositor;
struct wp_fractional_scale_manager_v1;
struct wp_viewporter;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct zwp_pointer_constraints_v1;

// What the compositor offers, bound as it announces it. Outputs and seats come and go; the
// rest stays null where the compositor lacks it.
class WaylandGlobals
{
public:
    // Binds what the compositor has announced by the end of a round trip.
    explicit WaylandGlobals(wl_display *display);
    ~WaylandGlobals();
    WaylandGlobals(const WaylandGlobals &) = delete;
    WaylandGlobals &operator=(const WaylandGlobals &) = delete;

    wl_display *const display;
    wl_compositor *compositor = nullptr;
    wl_subcompositor *subcompositor = nullptr;
    wl_shm *shm = nullptr;
    wp_viewporter *viewporter = nullptr;
    wp_fractional_scale_manager_v1 *fractionalScales = nullptr;
    zwlr_layer_shell_v1 *layerShell = nullptr;
    xdg_wm_base *wmBase = nullptr;
    zwp_pointer_constraints_v1 *pointerConstraints = nullptr;
    // phoc announces its own layer-shell extension (zphoc_layer_shell_effects_v1); phoc 0.24
    // crashes when the subsurfaces of a layer surface move, and when the pointer moves while a
    // layer surface holds it locked.
    bool phocLayerShell = false;

    // Those the compositor has described in full, in the order it announced them.
    std::vector<WaylandOutput *> readyOutputs() const;
    // Whether every output there was at the start, and still is, has been described in full.
    bool firstOutputsReady() const;
    // Set when an output came, went or changed; the owner clears it.
    bool outputsChanged() const;
    void clearOutputsChanged();
    // Whether any seat holds keys down on the saver's surfaces.
    bool keysDown() const;
    // Where the seats' pointers and keyboards report; nowhere while null.
    SeatEvents *seatEvents = nullptr;
    // Runs just before an output goes, so that nothing is left on it.
    std::function<void(WaylandOutput &)> outputRemoved;

private:
    static void global(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
                       std::uint32_t version);
    static void globalRemove(void *data, wl_registry *, std::uint32_t name);
    // Outputs and seats need the managers that extend them, which may be announced after them.
    void bindWaiting();

    struct Waiting
    {
        std::uint32_t name;
        std::string interface;
        std::uint32_t version;
    };

    wl_registry *m_registry;
    zxdg_output_manager_v1 *m_xdgOutputs = nullptr;
    zwp_relative_pointer_manager_v1 *m_relativePointers = nullptr;
    std::vector<std::unique_ptr<WaylandOutput>> m_outputs;
    std::vector<std::unique_ptr<WaylandSeat>> m_seats;
    std::vector<Waiting> m_waiting;
    std::vector<std::uint32_t> m_firstOutputs;
    bool m_announcing = true;
    bool m_outputsChanged = false;
};
