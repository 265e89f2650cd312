#pragma once

#include <cstdint>

struct wl_callback;
struct wl_display;

// Whether the saver's windows, where they are ordinary full-screen windows, have lost the
// compositor's activation to another program's window: a window that opens later and that the
// compositor puts above the saver and gives the keys. The saver cannot take it back, and is to
// end. Activation moving from one of the saver's windows to another is no loss, so none active
// counts only once the compositor has answered a round trip with none active still.
class ActivationWatch
{
public:
    explicit ActivationWatch(wl_display *display);
    ~ActivationWatch();
    ActivationWatch(const ActivationWatch &) = delete;
    ActivationWatch &operator=(const ActivationWatch &) = delete;

    // After each dispatch: whether any of the saver's windows is active now. True once the
    // activation the saver had has gone elsewhere.
    bool lost(bool anyActive);

private:
    static void answered(void *data, wl_callback *callback, std::uint32_t);

    wl_display *m_display;
    bool m_had = false;
    bool m_active = false;
    bool m_lost = false;
    wl_callback *m_check = nullptr;
};
