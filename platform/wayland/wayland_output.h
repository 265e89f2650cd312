#pragma once

#include "field_layout.h"

#include <cstdint>

struct wl_output;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

// One output as the compositor describes it. Its listeners only record; whoever owns it reads
// the record after a dispatch.
class WaylandOutput
{
public:
    // xdgOutputs may be null: then every output stands at 0,0, as wl_output reports it.
    WaylandOutput(wl_output *output, std::uint32_t globalName, zxdg_output_manager_v1 *xdgOutputs);
    ~WaylandOutput();
    WaylandOutput(const WaylandOutput &) = delete;
    WaylandOutput &operator=(const WaylandOutput &) = delete;

    wl_output *output() const { return m_output; }
    std::uint32_t globalName() const { return m_globalName; }
    // Once the compositor has described it in full.
    bool ready() const { return m_done && place().logical.width > 0; }
    OutputPlace place() const;
    // Set by each change of the description; the owner clears it.
    bool changed = false;

private:
    static void geometry(void *data, wl_output *, std::int32_t x, std::int32_t y, std::int32_t,
                         std::int32_t, std::int32_t, const char *, const char *, std::int32_t);
    static void mode(void *data, wl_output *, std::uint32_t flags, std::int32_t width,
                     std::int32_t height, std::int32_t);
    static void done(void *data, wl_output *);
    static void scale(void *data, wl_output *, std::int32_t factor);
    static void name(void *, wl_output *, const char *) { }
    static void description(void *, wl_output *, const char *) { }
    static void logicalPosition(void *data, zxdg_output_v1 *, std::int32_t x, std::int32_t y);
    static void logicalSize(void *data, zxdg_output_v1 *, std::int32_t width, std::int32_t height);
    static void xdgDone(void *data, zxdg_output_v1 *);
    static void xdgName(void *, zxdg_output_v1 *, const char *) { }
    static void xdgDescription(void *, zxdg_output_v1 *, const char *) { }

    wl_output *m_output;
    std::uint32_t m_globalName;
    zxdg_output_v1 *m_xdgOutput = nullptr;
    Point m_position;
    Size m_modeSize;
    Point m_logicalPosition;
    Size m_logicalSize;
    int m_scale = 1;
    bool m_done = false;
};
