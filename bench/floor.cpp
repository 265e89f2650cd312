// The floor of the saver's running cost: the least a program can do to show the saver's fifteen
// drops moving every tick on a black full-screen X window. The drops move as the saver's own drop
// field moves them, at the standard scale; each is a small server-side window with a grey
// background pixmap of its size, so a tick is one ConfigureWindow request per drop and the program
// paints nothing. One poll waits for the next tick on a timerfd and for the server's events,
// which are read and dropped. What the saver costs above this, run beside it on the same kind of
// server for the same time, is its own overhead.

#include "drop_field.h"
#include "geometry.h"
#include "random_source.h"
#include "saver_window.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>

int main()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const Size pixels {s->width_in_pixels, s->height_in_pixels};
    const TwipsPerPixel scale;
    const Size twips = toTwips(pixels, scale);

    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[]
            = {s->black_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_POINTER_MOTION};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, s->root, 0, 0, std::uint16_t(pixels.width),
                      std::uint16_t(pixels.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const xcb_gcontext_t grey = xcb_generate_id(c);
    const std::uint32_t greyPixel = 0x8c8c8c;
    xcb_create_gc(c, grey, window, XCB_GC_FOREGROUND, &greyPixel);

    ClockRandomSource random;
    DropField field(DropField::DropTotal, random);
    field.GivePicture();
    field.Scatter(twips.width, twips.height);
    std::array<xcb_window_t, DropField::DropTotal> sprites;
    for (int i = 0; i < DropField::DropTotal; ++i) {
        const Drop &drop = field.drop(i + 1);
        const Rect rect = toPixels(Rect {drop.left, drop.top, drop.width, drop.height}, scale);
        const xcb_pixmap_t picture = xcb_generate_id(c);
        xcb_create_pixmap(c, s->root_depth, picture, window, std::uint16_t(rect.width),
                          std::uint16_t(rect.height));
        const xcb_rectangle_t all = {0, 0, std::uint16_t(rect.width), std::uint16_t(rect.height)};
        xcb_poly_fill_rectangle(c, picture, grey, 1, &all);
        sprites[i] = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, sprites[i], window, std::int16_t(rect.left),
                          std::int16_t(rect.top), std::uint16_t(rect.width),
                          std::uint16_t(rect.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          s->root_visual, XCB_CW_BACK_PIXMAP, &picture);
        xcb_map_window(c, sprites[i]);
    }
    xcb_map_window(c, window);
    xcb_flush(c);

    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    itimerspec period = {};
    period.it_interval.tv_nsec = long(Form1::TickMilliseconds) * 1'000'000;
    period.it_value = period.it_interval;
    if (timer < 0 || timerfd_settime(timer, 0, &period, nullptr) != 0)
        return 1;
    std::array<pollfd, 2> waited = {{{xcb_get_file_descriptor(c), POLLIN, 0}, {timer, POLLIN, 0}}};
    while (!xcb_connection_has_error(c)) {
        poll(waited.data(), waited.size(), -1);
        while (xcb_generic_event_t *event = xcb_poll_for_event(c))
            std::free(event);
        std::uint64_t expirations = 0;
        if (!(waited[1].revents & POLLIN) || read(timer, &expirations, sizeof expirations) <= 0)
            continue;
        field.Tick(twips.width, twips.height);
        for (int i = 0; i < DropField::DropTotal; ++i) {
            const Drop &drop = field.drop(i + 1);
            const Rect rect = toPixels(Rect {drop.left, drop.top, drop.width, drop.height}, scale);
            const std::uint32_t place[] = {std::uint32_t(rect.left), std::uint32_t(rect.top)};
            xcb_configure_window(c, sprites[i], XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        }
        xcb_flush(c);
    }
    return 0;
}
