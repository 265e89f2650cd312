#pragma once

#include "geometry.h"

#include <cstdint>
#include <memory>

struct wl_buffer;
struct wl_display;
struct wl_shm;

// A buffer of XRGB8888 pixels in shared memory, which the compositor reads from as it needs.
class ShmBuffer
{
public:
    // Black; null when the system gives no memory for it.
    static std::unique_ptr<ShmBuffer> create(wl_display *display, wl_shm *shm, Size size);
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer &) = delete;
    ShmBuffer &operator=(const ShmBuffer &) = delete;

    wl_buffer *buffer() const { return m_buffer; }
    Size size() const { return m_size; }
    // Row by row, without padding.
    std::uint32_t *pixels() const { return m_pixels; }
    // From an attach and commit until the compositor releases it: not to be drawn in meanwhile.
    bool busy() const { return m_busy; }
    void markBusy() { m_busy = true; }

private:
    ShmBuffer(wl_buffer *buffer, Size size, std::uint32_t *pixels);
    static void release(void *data, wl_buffer *buffer);

    wl_buffer *m_buffer;
    Size m_size;
    std::uint32_t *m_pixels;
    bool m_busy = false;
};
