#include "xft_dpi.h"

#include <xcb/xcb_xrm.h>

#include <cstdlib>

std::optional<double> xftDpi(xcb_connection_t *connection)
{
    // The resources live on the first screen's root, whichever screen the program shows on.
    xcb_screen_t *first = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_xrm_database_t *database = xcb_xrm_database_from_resource_manager(connection, first);
    if (!database)
        return std::nullopt;
    char *value = nullptr;
    std::optional<double> dpi;
    if (xcb_xrm_resource_get_string(database, "Xft.dpi", nullptr, &value) == 0) {
        char *end = nullptr;
        const double number = std::strtod(value, &end);
        if (end != value && *end == '\0')
            dpi = number;
    }
    std::free(value);
    xcb_xrm_database_free(database);
    return dpi;
}
