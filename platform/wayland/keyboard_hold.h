#pragma once

#include <chrono>
#include <functional>
#include <optional>

struct wl_callback;
struct wl_display;

// Whether the saver keeps the keyboard, which keys typed to wake the screen must not pass to a
// window nobody can see. A window that opens later may take it: KWin hands it over although the
// saver asked for it alone, and gives it back when asked again; a compositor that shows the
// saver as an ordinary window (weston, mutter) gives it back to no one but the user. So a
// keyboard lost is asked for again at once, and if the compositor does not give it back, or
// takes it again soon after, it is lost for good: the saver is to end, as if the user had come
// back.
class KeyboardHold
{
public:
    // retake asks the compositor for the keyboard again; it runs within a dispatch's aftermath.
    KeyboardHold(wl_display *display, std::function<void()> retake);
    ~KeyboardHold();
    KeyboardHold(const KeyboardHold &) = delete;
    KeyboardHold &operator=(const KeyboardHold &) = delete;

    // The keyboard came to one of the saver's surfaces, or left them.
    void entered();
    void left();
    // After each dispatch: asks again for a keyboard that left, and tells whether it is lost for
    // good.
    bool lostForGood();

private:
    static void answered(void *data, wl_callback *callback, std::uint32_t);

    wl_display *m_display;
    std::function<void()> m_retake;
    bool m_held = false;
    bool m_left = false;
    bool m_lost = false;
    wl_callback *m_check = nullptr;
    std::optional<std::chrono::steady_clock::time_point> m_lastRetake;
};
