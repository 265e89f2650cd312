/* The delay from the X server's idle notification to the saver's window: hears the same
 * MIT-SCREEN-SAVER notification as velmora-idle, and the map of the first override-redirect
 * window after it, and prints the time between them in milliseconds. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(void)
{
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_query_extension_reply_t *saver = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (!saver || !saver->present)
        return 1;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_screensaver_select_input(c, root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    puts("ready");
    fflush(stdout);
    double idle = -1;
    xcb_generic_event_t *event;
    while ((event = xcb_wait_for_event(c))) {
        const double at = now_ms();
        const int type = event->response_type & 0x7f;
        if (type == saver->first_event + XCB_SCREENSAVER_NOTIFY
            && ((xcb_screensaver_notify_event_t *)event)->state == XCB_SCREENSAVER_STATE_ON) {
            idle = at;
        } else if (type == XCB_MAP_NOTIFY && idle >= 0
                   && ((xcb_map_notify_event_t *)event)->override_redirect) {
            printf("%.2f\n", at - idle);
            return 0;
        }
        free(event);
    }
    return 1;
}
