/*
 * Tells a real loss of activation from a move between windows by waiting for one round trip.
 */
#include "activation_watch.h"

#include <wayland-client.h>

ActivationWatch::ActivationWatch(wl_display *display)
    : m_display(display)
{ }

ActivationWatch::~ActivationWatch()
{
    if (m_check)
        wl_callback_destroy(m_check);
}

bool ActivationWatch::lost(bool anyActive)
{
    m_active = anyActive;
    // If activation returns before the answer, m_active is true again and answered reports no
    // loss. Once m_lost is set, no further check starts and it stays set.
    if (anyActive)
        m_had = true;
    else if (m_had && !m_check && !m_lost) {
        static const wl_callback_listener listener = {&answered};
        m_check = wl_display_sync(m_display);
        wl_callback_add_listener(m_check, &listener, this);
    }
    return m_lost;
}

void ActivationWatch::answered(void *data, wl_callback *callback, std::uint32_t)
{
    auto *self = static_cast<ActivationWatch *>(data);
    wl_callback_destroy(callback);
    self->m_check = nullptr;
    self->m_lost = !self->m_active;
}
