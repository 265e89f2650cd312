/*
 * Puts one black, screen-covering surface on an output and shows the drops on it, either as
 * subsurfaces cropped to it or as damage to a painted buffer. The constructor picks the role, an
 * overlay layer surface where the compositor offers layer shell and a full-screen toplevel
 * otherwise, and commits with no buffer. The compositor's reply reaches configure() by either
 * path; it acknowledges, stores the size, lets the owner attach content through m_configured and
 * commits. After that, show and place calls only stage state on the main surface, and commit()
 * makes it visible together with the drops. Listeners hold a plain pointer to the object, so it
 * must stay at its address; closing and activation are only recorded in flags.
 */
#include "saver_surface.h"

#include "wayland_globals.h"
#include "wayland_output.h"

#include "fractional-scale-v1-client.h"
#include "layer-shell-client.h"
#include "viewporter-client.h"
#include "xdg-shell-client.h"

#include <wayland-client.h>

#include <algorithm>

namespace {

// What the compositor may show the saver's surfaces under, in its lists and rules.
constexpr const char *SurfaceNamespace = "velmora";

// Without a size the region stays empty, which as an input region means the surface takes no input
// at all; passing a null region instead would mean the whole surface.
void setRegion(wl_compositor *compositor, wl_surface *surface, const std::optional<Size> &size,
               void (*set)(wl_surface *, wl_region *))
{
    wl_region *region = wl_compositor_create_region(compositor);
    if (size)
        wl_region_add(region, 0, 0, size->width, size->height);
    set(surface, region);
    // The compositor copies the region when it is set, so it can go at once.
    wl_region_destroy(region);
}

} // namespace

SaverSurface::SaverSurface(WaylandGlobals &globals, WaylandOutput &output, bool keyboardExclusive,
                           bool subsurfaceDrops, Configured configured)
    : m_globals(globals)
    , m_output(output)
    , m_configured(std::move(configured))
    , m_surface(wl_compositor_create_surface(globals.compositor))
{
    if (globals.viewporter)
        m_viewport = wp_viewporter_get_viewport(globals.viewporter, m_surface);
    // Asked for only with subsurface drops; otherwise m_preferredScale is not updated by the
    // compositor and scale() stays with the output's integer scale.
    if (globals.fractionalScales && subsurfaceDrops) {
        static const wp_fractional_scale_v1_listener listener = {&preferredScale};
        m_fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(
                globals.fractionalScales, m_surface);
        wp_fractional_scale_v1_add_listener(m_fractionalScale, &listener, this);
    }
    if (globals.layerShell) {
        static const zwlr_layer_surface_v1_listener listener = {&layerConfigure, &layerClosed};
        m_layerSurface = zwlr_layer_shell_v1_get_layer_surface(
                globals.layerShell, m_surface, output.output(), ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                SurfaceNamespace);
        zwlr_layer_surface_v1_add_listener(m_layerSurface, &listener, this);
        // No size is requested, so the compositor chooses it, which layer shell permits only when
        // opposite edges are both anchored.
        zwlr_layer_surface_v1_set_anchor(
                m_layerSurface,
                ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM
                        | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // Over panels too, whatever room they keep for themselves.
        zwlr_layer_surface_v1_set_exclusive_zone(m_layerSurface, -1);
        setKeyboardExclusive(keyboardExclusive);
    } else {
        // The null entries belong to events of later xdg_toplevel versions. libwayland aborts when
        // an event has no handler, so wmBase has to be bound at a version that does not send them.
        static const xdg_surface_listener surfaceListener = {&xdgConfigure};
        static const xdg_toplevel_listener toplevelListener
                = {&toplevelConfigure, &toplevelClose, nullptr, nullptr};
        m_xdgSurface = xdg_wm_base_get_xdg_surface(globals.wmBase, m_surface);
        xdg_surface_add_listener(m_xdgSurface, &surfaceListener, this);
        m_toplevel = xdg_surface_get_toplevel(m_xdgSurface);
        xdg_toplevel_add_listener(m_toplevel, &toplevelListener, this);
        xdg_toplevel_set_app_id(m_toplevel, SurfaceNamespace);
        xdg_toplevel_set_fullscreen(m_toplevel, output.output());
    }
    // The first commit, without a buffer, asks for the first configure.
    wl_surface_commit(m_surface);
}

SaverSurface::~SaverSurface()
{
    // A callback still pending would otherwise call frameDone() with a pointer to the destroyed
    // object.
    if (m_frame)
        wl_callback_destroy(m_frame);
    // Everything built on a surface goes before the surface itself: viewport and subsurface before
    // a drop's surface, the toplevel before its xdg_surface, and the role objects before
    // m_surface. The xdg protocol treats the reverse as an error. Drops that were not shown yet
    // have no surface and are skipped.
    for (DropSurface &drop : m_drops) {
        if (!drop.surface)
            continue;
        if (drop.viewport)
            wp_viewport_destroy(drop.viewport);
        wl_subsurface_destroy(drop.subsurface);
        wl_surface_destroy(drop.surface);
    }
    if (m_layerSurface)
        zwlr_layer_surface_v1_destroy(m_layerSurface);
    if (m_toplevel)
        xdg_toplevel_destroy(m_toplevel);
    if (m_xdgSurface)
        xdg_surface_destroy(m_xdgSurface);
    if (m_fractionalScale)
        wp_fractional_scale_v1_destroy(m_fractionalScale);
    if (m_viewport)
        wp_viewport_destroy(m_viewport);
    wl_surface_destroy(m_surface);
}

double SaverSurface::scale() const
{
    constexpr double Denominator = 120.0;
    // The compositor sends the scale in 120ths, so 180 gives 1.5. Until it has sent one, the
    // output's integer scale stands in.
    return m_preferredScale > 0 ? m_preferredScale / Denominator : m_output.place().scale;
}

void SaverSurface::preferredScale(void *data, wp_fractional_scale_v1 *, std::uint32_t scale)
{
    static_cast<SaverSurface *>(data)->m_preferredScale = scale;
}

// Does nothing for a toplevel, which has no such request. On a layer surface the change is pending
// state and takes effect with the next commit of m_surface.
void SaverSurface::setKeyboardExclusive(bool exclusive)
{
    if (m_layerSurface)
        zwlr_layer_surface_v1_set_keyboard_interactivity(
                m_layerSurface,
                exclusive ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                          : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
}

void SaverSurface::showStretched(wl_buffer *black)
{
    // The middle pixel alone: a compositor that filters as it stretches blends the edges with
    // what lies beside the source, and a single pixel has only transparency there.
    const wl_fixed_t one = wl_fixed_from_int(1);
    // Needs m_viewport, and a buffer of at least 3 by 3 pixels if the one at (1, 1) is to have
    // neighbours on every side. A source reaching outside the buffer is a protocol error.
    wp_viewport_set_source(m_viewport, one, one, one, one);
    wp_viewport_set_destination(m_viewport, m_size.width, m_size.height);
    wl_surface_attach(m_surface, black, 0, 0);
    wl_surface_damage(m_surface, 0, 0, m_size.width, m_size.height);
    makeOpaque();
}

void SaverSurface::makeOpaque()
{
    // Opaque: the compositor need not draw what lies beneath. The region is the surface's state,
    // kept from commit to commit.
    if (m_opaqueSize == m_size)
        return;
    m_opaqueSize = m_size;
    setRegion(m_globals.compositor, m_surface, m_size, &wl_surface_set_opaque_region);
}

// The damage is in the surface's logical coordinates, not in buffer pixels: at scale 2, a changed
// patch of 200 by 100 buffer pixels is passed as 100 by 50.
void SaverSurface::showPainted(wl_buffer *buffer, int scale, const std::vector<Rect> &damage)
{
    // The buffer scale persists across commits, so it is sent only on a change. Surfaces of an
    // older version lack the request, and sending it would be a protocol error.
    if (scale != m_bufferScale
        && wl_surface_get_version(m_surface) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
        wl_surface_set_buffer_scale(m_surface, scale);
        m_bufferScale = scale;
    }
    wl_surface_attach(m_surface, buffer, 0, 0);
    for (const Rect &rect : damage)
        wl_surface_damage(m_surface, rect.left, rect.top, rect.width, rect.height);
    makeOpaque();
}

// Creates a drop's surface on first use and returns the same one afterwards, even after the drop
// was hidden. It gets no position or buffer here; placeDrop() sends both, since picture is still
// null.
SaverSurface::DropSurface &SaverSurface::dropSurface(int index)
{
    DropSurface &drop = m_drops[index];
    if (drop.surface)
        return drop;
    drop.surface = wl_compositor_create_surface(m_globals.compositor);
    drop.subsurface
            = wl_subcompositor_get_subsurface(m_globals.subcompositor, drop.surface, m_surface);
    // Clicks and moves over a drop reach the saver's surface beneath, as Form1 expects.
    setRegion(m_globals.compositor, drop.surface, std::nullopt, &wl_surface_set_input_region);
    if (m_globals.viewporter)
        drop.viewport = wp_viewporter_get_viewport(m_globals.viewporter, drop.surface);
    return drop;
}

// Takes rect in the surface's logical coordinates and sends only what differs from the last
// placement. A null picture, no rect, or a rect wholly outside the surface hides the drop.
void SaverSurface::placeDrop(int index, wl_buffer *picture, Size pixels,
                             const std::optional<Rect> &rect)
{
    // Cut to the surface: a compositor shows a subsurface past its parent's edge too, over the
    // output beside, with pixels drawn for this output's scale. Cut, no surface reaches into
    // another output, whose denser scale KWin would then prefer for it, and a window's box is the
    // surface, which the compositor puts at the output's corner.
    std::optional<Rect> shown;
    if (rect) {
        const std::int32_t left = std::max(rect->left, 0);
        const std::int32_t top = std::max(rect->top, 0);
        const std::int32_t right = std::min(rect->left + rect->width, m_size.width);
        const std::int32_t bottom = std::min(rect->top + rect->height, m_size.height);
        if (left < right && top < bottom)
            shown = Rect {left, top, right - left, bottom - top};
    }
    if (!picture || !shown) {
        DropSurface &drop = m_drops[index];
        if (drop.surface && drop.picture) {
            // Attaching no buffer unmaps the drop but keeps its surface. Clearing picture makes
            // further hides cost nothing, and makes the next placement send position and content
            // again even if they match the old ones.
            wl_surface_attach(drop.surface, nullptr, 0, 0);
            wl_surface_commit(drop.surface);
            drop.picture = nullptr;
        }
        return;
    }
    DropSurface &drop = dropSurface(index);
    // The position belongs to the parent's state and applies with its commit, so a drop moving
    // wholly inside the surface costs just this request.
    if (shown->left != drop.shown.left || shown->top != drop.shown.top || !drop.picture)
        wl_subsurface_set_position(drop.subsurface, shown->left, shown->top);
    const Point cut {shown->left - rect->left, shown->top - rect->top};
    // Pictures are compared by buffer pointer, so new pixels must come in a different wl_buffer to
    // be noticed. A drop sliding over an edge changes its cut or shown size each time and is
    // attached again.
    if (picture != drop.picture || rect->size() != drop.rect.size()
        || shown->size() != drop.shown.size() || cut != drop.cut) {
        if (drop.viewport) {
            // Picture pixels per logical pixel; rect's sides are positive here, or shown would be
            // empty. For a 64 by 64 picture in a 32 by 32 rect at left -8, shown is 24 wide and
            // cut.x is 8, so the source starts at pixel 16 and is 48 wide, drawn 24 wide.
            const double across = double(pixels.width) / rect->width;
            const double down = double(pixels.height) / rect->height;
            wp_viewport_set_source(drop.viewport, wl_fixed_from_double(cut.x * across),
                                   wl_fixed_from_double(cut.y * down),
                                   wl_fixed_from_double(shown->width * across),
                                   wl_fixed_from_double(shown->height * down));
            wp_viewport_set_destination(drop.viewport, shown->width, shown->height);
        }
        wl_surface_attach(drop.surface, picture, 0, 0);
        wl_surface_damage(drop.surface, 0, 0, shown->width, shown->height);
        // Held until the parent's commit: subsurfaces are synchronised by default.
        wl_surface_commit(drop.surface);
        drop.picture = picture;
    }
    drop.rect = *rect;
    drop.shown = *shown;
    drop.cut = cut;
}

void SaverSurface::commit()
{
    // While a callback is outstanding the count stands still, so at most one is pending. The
    // commit below goes out either way, and it is what carries the frame request, which must
    // therefore come first.
    if (!m_frame && ++m_commitsUnasked >= CommitsPerFrame) {
        m_commitsUnasked = 0;
        static const wl_callback_listener listener = {&frameDone};
        m_frame = wl_surface_frame(m_surface);
        wl_callback_add_listener(m_frame, &listener, this);
    }
    wl_surface_commit(m_surface);
}

void SaverSurface::frameDone(void *data, wl_callback *callback, std::uint32_t)
{
    auto *self = static_cast<SaverSurface *>(data);
    wl_callback_destroy(callback);
    // A frame callback fires once; clearing the pointer lets commit() count towards the next
    // request.
    self->m_frame = nullptr;
}

void SaverSurface::configure(std::uint32_t serial, Size size)
{
    if (m_layerSurface)
        zwlr_layer_surface_v1_ack_configure(m_layerSurface, serial);
    else
        xdg_surface_ack_configure(m_xdgSurface, serial);
    // A zero size leaves the choice to the client, so the surface takes the output's logical size,
    // such as 1920 by 1080.
    if (size.width <= 0 || size.height <= 0)
        size = m_output.place().logical.size();
    // The acknowledgement takes effect only with a commit, so one is sent even when the size is
    // unchanged.
    if (size == m_size) {
        // Some compositors configure again and again with nothing new.
        wl_surface_commit(m_surface);
        return;
    }
    // Stored before the handler runs, because the show and place methods it may call size and crop
    // by m_size. What they attach goes out with the commit after it.
    m_size = size;
    m_configured(*this);
    wl_surface_commit(m_surface);
}

void SaverSurface::layerConfigure(void *data, zwlr_layer_surface_v1 *, std::uint32_t serial,
                                  std::uint32_t width, std::uint32_t height)
{
    static_cast<SaverSurface *>(data)->configure(
            serial, {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
}

void SaverSurface::layerClosed(void *data, zwlr_layer_surface_v1 *)
{
    static_cast<SaverSurface *>(data)->m_closed = true;
}

void SaverSurface::xdgConfigure(void *data, xdg_surface *, std::uint32_t serial)
{
    auto *self = static_cast<SaverSurface *>(data);
    // xdg_surface's configure closes a batch: toplevelConfigure() has already stored the size and
    // states, and they count only from here.
    self->m_activated = self->m_activationOffered;
    self->configure(serial, self->m_toplevelSize);
}

void SaverSurface::toplevelConfigure(void *data, xdg_toplevel *, std::int32_t width,
                                     std::int32_t height, wl_array *states)
{
    auto *self = static_cast<SaverSurface *>(data);
    self->m_toplevelSize = {width, height};
    // The array's size is in bytes: 8 bytes hold two states. If activation is not among them, the
    // search returns the end and the flag becomes false.
    const auto *state = static_cast<const std::uint32_t *>(states->data);
    self->m_activationOffered
            = std::find(state, state + states->size / sizeof *state, XDG_TOPLEVEL_STATE_ACTIVATED)
            != state + states->size / sizeof *state;
}

void SaverSurface::toplevelClose(void *data, xdg_toplevel *)
{
    static_cast<SaverSurface *>(data)->m_closeRequested = true;
}
