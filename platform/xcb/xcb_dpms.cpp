#include "xcb_dpms.h"

#include <xcb/dpms.h>

#include <cstdlib>

bool hasDpms(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_dpms_id);
    return extension && extension->present;
}

bool dpmsMonitorOn(xcb_connection_t *connection)
{
    xcb_dpms_info_reply_t *info
            = xcb_dpms_info_reply(connection, xcb_dpms_info(connection), nullptr);
    // With DPMS disabled the server never powers the monitor down, whatever level it reports.
    const bool on = !info || !info->state || info->power_level == XCB_DPMS_DPMS_MODE_ON;
    std::free(info);
    return on;
}
