#pragma once

#include "drop_field.h"
#include "geometry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class WaylandGlobals;
class WaylandOutput;
struct wl_array;
struct wl_buffer;
struct wl_callback;
struct wl_subsurface;
struct wl_surface;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct xdg_surface;
struct xdg_toplevel;
struct zwlr_layer_surface_v1;

// The saver's surface on one output: in the overlay layer where the compositor has a layer
// shell, else a full-screen window. Its own content is black; each drop is a subsurface of it
// with a small buffer of its own, where the compositor can stretch and stack them.
class SaverSurface
{
public:
    // Sizes and positions are in the output's logical pixels.
    using Configured = std::function<void(SaverSurface &)>;

    // configured runs after each configure that gives the surface a new size, to show what it
    // shows. Only drops that are subsurfaces, which the viewporter sizes, follow a fractional
    // scale; painted drops take a whole buffer scale.
    SaverSurface(WaylandGlobals &globals, WaylandOutput &output, bool keyboardExclusive,
                 bool subsurfaceDrops, Configured configured);
    ~SaverSurface();
    SaverSurface(const SaverSurface &) = delete;
    SaverSurface &operator=(const SaverSurface &) = delete;

    WaylandOutput &output() const { return m_output; }
    wl_surface *surface() const { return m_surface; }
    // Zero until the first configure.
    Size size() const { return m_size; }
    // Device pixels per logical pixel: the compositor's preferred fractional scale for the
    // surface where it tells one (KWin at 1.5, say, whose output reports a whole 2), else the
    // output's whole scale.
    double scale() const;
    // The compositor took it away: it is to be dropped.
    bool closed() const { return m_closed; }
    // The window manager asks the window to close, as it asks any window.
    bool closeRequested() const { return m_closeRequested; }
    // The compositor shows the window as the active one; never so for a layer surface.
    bool activated() const { return m_activated; }
    // Whether keys come here alone; only layer surfaces ask, a window takes the focus anyway.
    void setKeyboardExclusive(bool exclusive);

    // Shows the middle pixel of a black 3 x 3 buffer stretched over the whole surface.
    void showStretched(wl_buffer *black);
    // Shows a buffer of the surface's own size at the scale given, with the parts that changed.
    void showPainted(wl_buffer *buffer, int scale, const std::vector<Rect> &damage);

    // A drop's subsurface at rect, its picture `pixels` large, or hidden (null picture or no
    // rect). Applied by commit().
    void placeDrop(int index, wl_buffer *picture, Size pixels, const std::optional<Rect> &rect);
    // Asks for the compositor's next frame with every few commits, unless a frame asked for
    // earlier is still to come: each frame answered wakes the program, and one with every
    // commit would wake it twice a tick.
    void commit();
    static constexpr int CommitsPerFrame = 10;
    // A frame was asked for and has not come.
    bool awaitingFrame() const { return m_frame != nullptr; }

private:
    struct DropSurface
    {
        wl_surface *surface = nullptr;
        wl_subsurface *subsurface = nullptr;
        wp_viewport *viewport = nullptr;
        wl_buffer *picture = nullptr;
        Rect rect;
        // The part of rect within the surface, and where it starts in rect.
        Rect shown;
        Point cut;
    };

    void configure(std::uint32_t serial, Size size);
    void makeOpaque();
    DropSurface &dropSurface(int index);
    static void layerConfigure(void *data, zwlr_layer_surface_v1 *, std::uint32_t serial,
                               std::uint32_t width, std::uint32_t height);
    static void layerClosed(void *data, zwlr_layer_surface_v1 *);
    static void xdgConfigure(void *data, xdg_surface *, std::uint32_t serial);
    static void toplevelConfigure(void *data, xdg_toplevel *, std::int32_t width,
                                  std::int32_t height, wl_array *);
    static void toplevelClose(void *data, xdg_toplevel *);
    static void preferredScale(void *data, wp_fractional_scale_v1 *, std::uint32_t scale);
    static void frameDone(void *data, wl_callback *callback, std::uint32_t);

    WaylandGlobals &m_globals;
    WaylandOutput &m_output;
    Configured m_configured;
    wl_surface *m_surface;
    wp_viewport *m_viewport = nullptr;
    wp_fractional_scale_v1 *m_fractionalScale = nullptr;
    // In 120ths, as the compositor tells it; 0 until it has.
    std::uint32_t m_preferredScale = 0;
    zwlr_layer_surface_v1 *m_layerSurface = nullptr;
    xdg_surface *m_xdgSurface = nullptr;
    xdg_toplevel *m_toplevel = nullptr;
    Size m_size;
    Size m_toplevelSize;
    // What the compositor holds for the surface: none set yet, as it starts.
    Size m_opaqueSize;
    int m_bufferScale = 1;
    std::array<DropSurface, DropField::DropTotal> m_drops;
    wl_callback *m_frame = nullptr;
    int m_commitsUnasked = CommitsPerFrame;
    bool m_closed = false;
    bool m_closeRequested = false;
    // As the last toplevel configure said, and as the surface's configure made it so.
    bool m_activationOffered = false;
    bool m_activated = false;
};
