#include "status_service.h"

#include "status_bus.h"

#include <cstdint>

std::unique_ptr<StatusService> StatusService::serve(sd_bus *bus, Status status)
{
    static const sd_bus_vtable methods[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD(StatusBus::Method, "", StatusBus::Answer, &StatusService::getStatus,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
    };
    auto service = std::unique_ptr<StatusService>(new StatusService(bus, std::move(status)));
    if (sd_bus_add_object_vtable(bus, &service->m_object, StatusBus::Path, StatusBus::Interface,
                                 methods, service.get())
        < 0)
        return nullptr;
    service->m_ownsName = sd_bus_request_name(bus, StatusBus::Name, 0) >= 0;
    return service->m_ownsName ? std::move(service) : nullptr;
}

StatusService::StatusService(sd_bus *bus, Status status)
    : m_bus(sd_bus_ref(bus))
    , m_status(std::move(status))
{ }

StatusService::~StatusService()
{
    if (m_ownsName)
        sd_bus_release_name(m_bus, StatusBus::Name);
    sd_bus_slot_unref(m_object);
    sd_bus_unref(m_bus);
}

int StatusService::getStatus(sd_bus_message *message, void *data, sd_bus_error *)
{
    const IdleStatus status = static_cast<StatusService *>(data)->m_status();
    sd_bus_message *reply = nullptr;
    int result = sd_bus_message_new_method_return(message, &reply);
    if (result >= 0)
        result = sd_bus_message_append(
                reply, "sububu", status.source.c_str(),
                static_cast<std::uint32_t>(status.timeout.count()), int(status.idle),
                static_cast<std::uint32_t>(status.idleFor.count()), int(status.saverShows),
                static_cast<std::uint32_t>(status.saverShownFor.count()));
    if (result >= 0)
        result = sd_bus_message_open_container(reply, 'a', "(ssss)");
    for (const InhibitorState &inhibitor : status.inhibitors) {
        if (result >= 0)
            result = sd_bus_message_append(reply, "(ssss)", inhibitor.origin.c_str(),
                                           inhibitor.holder.c_str(), inhibitor.reason.c_str(),
                                           holdsWord(inhibitor.holds));
    }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    if (result >= 0)
        result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}
