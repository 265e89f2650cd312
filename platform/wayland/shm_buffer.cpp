#include "shm_buffer.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

namespace {

std::size_t byteSize(Size size)
{
    return static_cast<std::size_t>(size.width) * size.height * sizeof(std::uint32_t);
}

} // namespace

std::unique_ptr<ShmBuffer> ShmBuffer::create(wl_display *display, wl_shm *shm, Size size)
{
    const std::size_t bytes = byteSize(size);
    if (bytes == 0)
        return nullptr;
    const int descriptor = ::memfd_create("velmora-buffer", MFD_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    void *memory = MAP_FAILED;
    if (::ftruncate(descriptor, static_cast<off_t>(bytes)) == 0)
        memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (memory == MAP_FAILED) {
        ::close(descriptor);
        return nullptr;
    }
    wl_shm_pool *pool = wl_shm_create_pool(shm, descriptor, static_cast<std::int32_t>(bytes));
    wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, size.width, size.height, size.width * 4,
                                                  WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the memory; the pool and the descriptor are needed no longer.
    wl_shm_pool_destroy(pool);
    ::close(descriptor);
    // libwayland holds a copy of the descriptor until the request has gone: buffers made many at
    // once would otherwise hold as many descriptors.
    wl_display_flush(display);
    return std::unique_ptr<ShmBuffer>(
            new ShmBuffer(buffer, size, static_cast<std::uint32_t *>(memory)));
}

ShmBuffer::ShmBuffer(wl_buffer *buffer, Size size, std::uint32_t *pixels)
    : m_buffer(buffer)
    , m_size(size)
    , m_pixels(pixels)
{
    static const wl_buffer_listener listener = {&ShmBuffer::release};
    wl_buffer_add_listener(m_buffer, &listener, this);
}

ShmBuffer::~ShmBuffer()
{
    wl_buffer_destroy(m_buffer);
    ::munmap(m_pixels, byteSize(m_size));
}

void ShmBuffer::release(void *data, wl_buffer *)
{
    static_cast<ShmBuffer *>(data)->m_busy = false;
}
