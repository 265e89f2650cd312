/*
 * Records what wl_output and, where its manager exists, xdg_output say about one output, and works
 * out the output's logical rectangle. The values arrive one event at a time; a done event then
 * raises changed for the owner to read and clear.
 */
#include "wayland_output.h"

#include "xdg-output-unstable-v1-client.h"

#include <wayland-client.h>

WaylandOutput::WaylandOutput(wl_output *output, std::uint32_t globalName,
                             zxdg_output_manager_v1 *xdgOutputs)
    : m_output(output)
    , m_globalName(globalName)
{
    // The entries follow the protocol's order of events, since libwayland calls them by position.
    static const wl_output_listener listener
            = {&geometry, &mode, &done, &scale, &WaylandOutput::name, &description};
    wl_output_add_listener(m_output, &listener, this);
    if (xdgOutputs) {
        static const zxdg_output_v1_listener xdgListener
                = {&logicalPosition, &logicalSize, &xdgDone, &xdgName, &xdgDescription};
        m_xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs, m_output);
        zxdg_output_v1_add_listener(m_xdgOutput, &xdgListener, this);
    }
}

WaylandOutput::~WaylandOutput()
{
    if (m_xdgOutput)
        zxdg_output_v1_destroy(m_xdgOutput);
    // Release tells the compositor that the output is no longer used; versions without that
    // request can only drop the client's side.
    if (wl_output_get_version(m_output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(m_output);
    else
        wl_output_destroy(m_output);
}

OutputPlace WaylandOutput::place() const
{
    if (m_xdgOutput)
        return {{m_logicalPosition.x, m_logicalPosition.y, m_logicalSize.width,
                 m_logicalSize.height},
                m_scale};
    // The mode is in device pixels, so it is divided by the scale: 3840 x 2160 at scale 2 gives
    // 1920 x 1080.
    return {{m_position.x, m_position.y, m_modeSize.width / m_scale, m_modeSize.height / m_scale},
            m_scale};
}

void WaylandOutput::geometry(void *data, wl_output *, std::int32_t x, std::int32_t y, std::int32_t,
                             std::int32_t, std::int32_t, const char *, const char *, std::int32_t)
{
    static_cast<WaylandOutput *>(data)->m_position = {x, y};
}

void WaylandOutput::mode(void *data, wl_output *, std::uint32_t flags, std::int32_t width,
                         std::int32_t height, std::int32_t)
{
    // Modes that are not the current one are ignored.
    if (flags & WL_OUTPUT_MODE_CURRENT)
        static_cast<WaylandOutput *>(data)->m_modeSize = {width, height};
}

void WaylandOutput::done(void *data, wl_output *)
{
    auto *self = static_cast<WaylandOutput *>(data);
    // Stays set from the first full description on; later ones matter only through changed.
    self->m_done = true;
    self->changed = true;
}

void WaylandOutput::scale(void *data, wl_output *, std::int32_t factor)
{
    // Kept at 1 or more, because place() divides by it.
    static_cast<WaylandOutput *>(data)->m_scale = factor > 0 ? factor : 1;
}

void WaylandOutput::logicalPosition(void *data, zxdg_output_v1 *, std::int32_t x, std::int32_t y)
{
    static_cast<WaylandOutput *>(data)->m_logicalPosition = {x, y};
}

void WaylandOutput::logicalSize(void *data, zxdg_output_v1 *, std::int32_t width,
                                std::int32_t height)
{
    static_cast<WaylandOutput *>(data)->m_logicalSize = {width, height};
}

void WaylandOutput::xdgDone(void *data, zxdg_output_v1 *)
{
    // Since version 3 the description ends with wl_output.done alone; before, with this too.
    static_cast<WaylandOutput *>(data)->changed = true;
}
