#include "keyboard_hold.h"

#include <wayland-client.h>

namespace {

// Taken again sooner than this after it was given back: someone else wants it too, and asking
// once more would only start a tug of war.
constexpr std::chrono::seconds FightInterval(1);

} // namespace

KeyboardHold::KeyboardHold(wl_display *display, std::function<void()> retake)
    : m_display(display)
    , m_retake(std::move(retake))
{ }

KeyboardHold::~KeyboardHold()
{
    if (m_check)
        wl_callback_destroy(m_check);
}

void KeyboardHold::entered()
{
    m_held = true;
    m_left = false;
}

void KeyboardHold::left()
{
    m_held = false;
    m_left = true;
}

bool KeyboardHold::lostForGood()
{
    // Moved from one of the saver's surfaces to another within the dispatch: kept.
    if (!m_left || m_held || m_check || m_lost)
        return m_lost;
    m_left = false;
    const auto now = std::chrono::steady_clock::now();
    if (m_lastRetake && now - *m_lastRetake < FightInterval) {
        m_lost = true;
        return m_lost;
    }
    m_lastRetake = now;
    m_retake();
    // The compositor answers after it has handled the request, and the keyboard's return
    // comes before the answer.
    static const wl_callback_listener listener = {&answered};
    m_check = wl_display_sync(m_display);
    wl_callback_add_listener(m_check, &listener, this);
    return false;
}

void KeyboardHold::answered(void *data, wl_callback *callback, std::uint32_t)
{
    auto *self = static_cast<KeyboardHold *>(data);
    wl_callback_destroy(callback);
    self->m_check = nullptr;
    self->m_lost = !self->m_held;
}
