/*
 * Binds the compositor's globals from the registry and keeps the list of outputs and seats current
 * as they come and go. The constructor gathers the announcements in one round trip, holding
 * outputs and seats back until the managers they are built with are known, then makes a second for
 * the outputs' descriptions. Later announcements and removals reach the same two registry
 * callbacks during a dispatch. Changes to the outputs are only flagged there, for the owner to ask
 * about and clear, except that a removal also calls outputRemoved at once.
 */
#include "wayland_globals.h"

#include "fractional-scale-v1-client.h"
#include "layer-shell-client.h"
#include "pointer-constraints-unstable-v1-client.h"
#include "relative-pointer-unstable-v1-client.h"
#include "viewporter-client.h"
#include "xdg-output-unstable-v1-client.h"
#include "xdg-shell-client.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace {

// Takes the lower of the two versions: binding above the offer is a protocol error, and binding
// above what is wanted could bring events the listeners have no entry for. With 4 wanted, an offer
// of 3 binds 3 and an offer of 6 binds 4.
template<typename T>
T *bind(wl_registry *registry, std::uint32_t name, const wl_interface &interface,
        std::uint32_t offered, std::uint32_t wanted)
{
    return static_cast<T *>(
            wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

// A compositor may take a client that leaves pings unanswered for hung.
void ping(void *, xdg_wm_base *wmBase, std::uint32_t serial)
{
    xdg_wm_base_pong(wmBase, serial);
}

} // namespace

WaylandGlobals::WaylandGlobals(wl_display *display)
    : display(display)
    , m_registry(wl_display_get_registry(display))
{
    // Static because libwayland keeps the pointer to the listener, not a copy of it.
    static const wl_registry_listener listener = {&global, &globalRemove};
    wl_registry_add_listener(m_registry, &listener, this);
    wl_display_roundtrip(display);
    // Cleared before the second round trip, so that an output or seat announced during that one is
    // bound on the spot instead of being left in the queue.
    m_announcing = false;
    bindWaiting();
    // Noted before the next round trip, which may bring further outputs; those do not count among
    // the first.
    for (const auto &output : m_outputs)
        m_firstOutputs.push_back(output->globalName());
    // The outputs' descriptions, asked for as they were bound, are in by the second.
    wl_display_roundtrip(display);
}

WaylandGlobals::~WaylandGlobals()
{
    // Seats and outputs were built with the managers below, so they go while those still exist.
    // The display is not disconnected here: it stays the caller's.
    m_seats.clear();
    m_outputs.clear();
    if (m_relativePointers)
        zwp_relative_pointer_manager_v1_destroy(m_relativePointers);
    if (pointerConstraints)
        zwp_pointer_constraints_v1_destroy(pointerConstraints);
    if (m_xdgOutputs)
        zxdg_output_manager_v1_destroy(m_xdgOutputs);
    if (wmBase)
        xdg_wm_base_destroy(wmBase);
    if (layerShell)
        zwlr_layer_shell_v1_destroy(layerShell);
    if (fractionalScales)
        wp_fractional_scale_manager_v1_destroy(fractionalScales);
    if (viewporter)
        wp_viewporter_destroy(viewporter);
    if (shm)
        wl_shm_destroy(shm);
    if (subcompositor)
        wl_subcompositor_destroy(subcompositor);
    if (compositor)
        wl_compositor_destroy(compositor);
    wl_registry_destroy(m_registry);
}

void WaylandGlobals::global(void *data, wl_registry *registry, std::uint32_t name,
                            const char *interface, std::uint32_t version)
{
    auto *self = static_cast<WaylandGlobals *>(data);
    const auto is = [interface](const wl_interface &known) {
        return std::strcmp(interface, known.name) == 0;
    };
    if (is(wl_compositor_interface)) {
        self->compositor = bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4);
    } else if (is(wl_subcompositor_interface)) {
        self->subcompositor
                = bind<wl_subcompositor>(registry, name, wl_subcompositor_interface, version, 1);
    } else if (is(wl_shm_interface)) {
        self->shm = bind<wl_shm>(registry, name, wl_shm_interface, version, 1);
    } else if (is(wp_viewporter_interface)) {
        self->viewporter = bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1);
    } else if (is(wp_fractional_scale_manager_v1_interface)) {
        self->fractionalScales = bind<wp_fractional_scale_manager_v1>(
                registry, name, wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (is(zwlr_layer_shell_v1_interface)) {
        self->layerShell = bind<zwlr_layer_shell_v1>(registry, name, zwlr_layer_shell_v1_interface,
                                                     version, 3);
    } else if (is(xdg_wm_base_interface)) {
        static const xdg_wm_base_listener listener = {&ping};
        self->wmBase = bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 1);
        // Added in the same callback as the bind, so no ping can be dispatched before there is a
        // listener for it.
        xdg_wm_base_add_listener(self->wmBase, &listener, self);
    } else if (is(zxdg_output_manager_v1_interface)) {
        self->m_xdgOutputs = bind<zxdg_output_manager_v1>(
                registry, name, zxdg_output_manager_v1_interface, version, 3);
    } else if (is(zwp_pointer_constraints_v1_interface)) {
        self->pointerConstraints = bind<zwp_pointer_constraints_v1>(
                registry, name, zwp_pointer_constraints_v1_interface, version, 1);
    } else if (is(zwp_relative_pointer_manager_v1_interface)) {
        self->m_relativePointers = bind<zwp_relative_pointer_manager_v1>(
                registry, name, zwp_relative_pointer_manager_v1_interface, version, 1);
    } else if (std::strcmp(interface, "zphoc_layer_shell_effects_v1") == 0) {
        // Nothing is bound: the announcement alone tells that this is phoc.
        self->phocLayerShell = true;
    } else if ((is(wl_output_interface) && version >= WL_OUTPUT_DONE_SINCE_VERSION)
               || is(wl_seat_interface)) {
        // An output too old to send the done event is passed over, since nothing would mark the
        // end of its description. The interface name is copied into a string because the argument
        // lasts only as long as this callback.
        self->m_waiting.push_back({name, interface, version});
        if (!self->m_announcing)
            self->bindWaiting();
    }
}

void WaylandGlobals::bindWaiting()
{
    for (const Waiting &waiting : m_waiting) {
        // Only outputs and seats are ever queued, so whatever is not an output is a seat.
        if (waiting.interface == wl_output_interface.name) {
            m_outputs.push_back(std::make_unique<WaylandOutput>(
                    bind<wl_output>(m_registry, waiting.name, wl_output_interface, waiting.version,
                                    4),
                    waiting.name, m_xdgOutputs));
            // Set for the outputs found at the start too, so outputsChanged() is true from the
            // outset if there are any.
            m_outputsChanged = true;
        } else {
            m_seats.push_back(std::make_unique<WaylandSeat>(
                    bind<wl_seat>(m_registry, waiting.name, wl_seat_interface, waiting.version, 5),
                    waiting.name, m_relativePointers, seatEvents));
        }
    }
    // Left in place, the entries would be bound a second time when the next output or seat
    // arrives.
    m_waiting.clear();
}

void WaylandGlobals::globalRemove(void *data, wl_registry *, std::uint32_t name)
{
    // The name may be that of any global; one that is neither an output nor a seat matches nothing
    // here, and its pointer stays as it was.
    auto *self = static_cast<WaylandGlobals *>(data);
    const auto named = [name](const auto &global) { return global->globalName() == name; };
    const auto output = std::find_if(self->m_outputs.begin(), self->m_outputs.end(), named);
    if (output != self->m_outputs.end()) {
        // Must come before the erase, which destroys the output and leaves dangling any pointer to
        // it that readyOutputs() gave out.
        if (self->outputRemoved)
            self->outputRemoved(**output);
        self->m_outputs.erase(output);
        self->m_outputsChanged = true;
    }
    std::erase_if(self->m_seats, named);
}

std::vector<WaylandOutput *> WaylandGlobals::readyOutputs() const
{
    std::vector<WaylandOutput *> ready;
    for (const auto &output : m_outputs) {
        if (output->ready())
            ready.push_back(output.get());
    }
    return ready;
}

bool WaylandGlobals::firstOutputsReady() const
{
    // An output passes if it is ready or its name is not among the first. Say 5 and 9 were there
    // at the start, 9 has gone and 12 has come: only 5 has to be ready. With no outputs left the
    // answer is true.
    return std::all_of(m_outputs.begin(), m_outputs.end(), [this](const auto &output) {
        return output->ready()
                || std::find(m_firstOutputs.begin(), m_firstOutputs.end(), output->globalName())
                == m_firstOutputs.end();
    });
}

bool WaylandGlobals::outputsChanged() const
{
    // The flag covers outputs that came or went, each output's own one a new description; clearing
    // has to reset both kinds.
    return m_outputsChanged
            || std::any_of(m_outputs.begin(), m_outputs.end(),
                           [](const auto &output) { return output->changed; });
}

void WaylandGlobals::clearOutputsChanged()
{
    m_outputsChanged = false;
    for (const auto &output : m_outputs)
        output->changed = false;
}

bool WaylandGlobals::keysDown() const
{
    // A seat that has been removed is no longer in the list, so keys it held down cannot keep this
    // true.
    return std::any_of(m_seats.begin(), m_seats.end(),
                       [](const auto &seat) { return seat->keysDown(); });
}
