/* Keeps the X server's screen saver away as players do: "suspend" holds
 * XScreenSaverSuspend, "reset" calls XResetScreenSaver every half second. Until killed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

int main(int argc, char **argv)
{
    const int suspend = argc == 2 && strcmp(argv[1], "suspend") == 0;
    if (!suspend && !(argc == 2 && strcmp(argv[1], "reset") == 0)) {
        fprintf(stderr, "usage: %s suspend|reset\n", argv[0]);
        return 2;
    }
    xcb_connection_t *connection = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(connection)) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    if (suspend)
        xcb_screensaver_suspend(connection, 1);
    else
        xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
    /* A round trip: the server has it before the test is told. */
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), NULL));
    puts("holding");
    fflush(stdout);
    const struct timespec half = {0, 500000000};
    for (;;) {
        if (suspend) {
            xcb_generic_event_t *event = xcb_wait_for_event(connection);
            if (!event)
                return 1;
            free(event);
        } else {
            nanosleep(&half, NULL);
            xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
            if (xcb_flush(connection) <= 0)
                return 1;
        }
    }
}
