/*
 * Learns the monitor's power state without holding up the event loop: ask() sends the request and
 * keeps its sequence number, and settle(), run before each wait, polls for the reply and passes
 * the verdict on.
 */
#include "xcb_dpms.h"

#include <xcb/dpms.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <utility>

bool dpmsMonitorOn(bool enabled, std::uint16_t powerLevel)
{
    return !enabled || powerLevel == XCB_DPMS_DPMS_MODE_ON;
}

namespace {

class DpmsQuery : public MonitorPowerQuery, private XcbConnection::Handler
{
public:
    explicit DpmsQuery(XcbConnection &connection)
        : m_connection(connection)
    {
        connection.addHandler(*this);
    }
    ~DpmsQuery() override { m_connection.removeHandler(*this); }
    DpmsQuery(const DpmsQuery &) = delete;
    DpmsQuery &operator=(const DpmsQuery &) = delete;

    void ask(std::function<void(bool on)> answer) override
    {
        m_answer = std::move(answer);
        m_asked = xcb_dpms_info(m_connection.get()).sequence;
    }

private:
    void handle(const xcb_generic_event_t &) override { }

    void settle() override
    {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        // Zero means the reply is still on its way; an error gives nonzero with a null reply, so
        // it ends the question too.
        if (!m_asked || !xcb_poll_for_reply(m_connection.get(), *m_asked, &reply, &error))
            return;
        m_asked.reset();
        std::free(error);
        const auto *info = static_cast<xcb_dpms_info_reply_t *>(reply);
        const bool on = !info || dpmsMonitorOn(info->state, info->power_level);
        std::free(reply);
        // Emptied before it runs, so the answer may ask again; it must not destroy this query, as
        // the connection is still walking its handlers by index.
        std::exchange(m_answer, nullptr)(on);
    }

    XcbConnection &m_connection;
    std::optional<unsigned int> m_asked;
    std::function<void(bool)> m_answer;
};

} // namespace

std::unique_ptr<MonitorPowerQuery> dpmsMonitorQuery(XcbConnection &connection)
{
    // xcb owns this data, so it is not freed here.
    const xcb_query_extension_reply_t *extension
            = xcb_get_extension_data(connection.get(), &xcb_dpms_id);
    if (!extension || !extension->present)
        return nullptr;
    return std::make_unique<DpmsQuery>(connection);
}
