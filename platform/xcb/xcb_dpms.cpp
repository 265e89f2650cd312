#include "xcb_dpms.h"

#include <xcb/dpms.h>

#include <cstdlib>

bool dpmsMonitorOn(bool enabled, std::uint16_t powerLevel)
{
    return !enabled || powerLevel == XCB_DPMS_DPMS_MODE_ON;
}

std::function<bool()> dpmsMonitorQuery(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_dpms_id);
    if (!extension || !extension->present)
        return {};
    return [connection] {
        xcb_dpms_info_reply_t *info
                = xcb_dpms_info_reply(connection, xcb_dpms_info(connection), nullptr);
        const bool on = !info || dpmsMonitorOn(info->state, info->power_level);
        std::free(info);
        return on;
    };
}
