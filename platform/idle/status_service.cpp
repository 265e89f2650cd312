/*
 * Puts an object with one method on the session bus and answers each call with a status taken at
 * that moment. serve() registers the object and requests the name, whose outcome reaches
 * nameRequested() later, from the loop. sd-bus holds a raw pointer to the service as callback
 * data, so the destructor has to release the slots before the service is gone.
 */
#include "status_service.h"

#include "status_bus.h"

#include <cstdint>
#include <string>

std::unique_ptr<StatusService> StatusService::serve(sd_bus *bus, Status status,
                                                    std::function<void()> refused)
{
    // sd-bus keeps a pointer to this table instead of a copy, so it must outlive the registration.
    static const sd_bus_vtable methods[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD(StatusBus::Method, "", StatusBus::Answer, &StatusService::getStatus,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
    };
    auto service = std::unique_ptr<StatusService>(
            new StatusService(bus, std::move(status), std::move(refused)));
    // The object is in place before the name is requested, so whoever sees the name owned finds
    // the method there.
    if (sd_bus_add_object_vtable(bus, &service->m_object, StatusBus::Path, StatusBus::Interface,
                                 methods, service.get())
        < 0)
        return nullptr;
    // Flags of 0 neither replace an owner nor queue behind one, so a name already taken brings an
    // answer other than 1.
    if (sd_bus_request_name_async(bus, &service->m_nameRequest, StatusBus::Name, 0,
                                  &StatusService::nameRequested, service.get())
        < 0)
        return nullptr;
    return service;
}

int StatusService::nameRequested(sd_bus_message *reply, void *data, sd_bus_error *)
{
    auto *self = static_cast<StatusService *>(data);
    // The unref returns null, which clears the member and keeps the destructor from releasing the
    // slot twice.
    self->m_nameRequest = sd_bus_slot_unref(self->m_nameRequest);
    // The bus's own answer: 1, the primary owner now.
    std::uint32_t result = 0;
    self->m_ownsName = !sd_bus_message_is_method_error(reply, nullptr)
            && sd_bus_message_read(reply, "u", &result) >= 0 && result == 1;
    // An error reply counts as a refusal too, not only an answer other than 1.
    if (!self->m_ownsName && self->m_refused)
        self->m_refused();
    return 0;
}

StatusService::StatusService(sd_bus *bus, Status status, std::function<void()> refused)
    : m_bus(sd_bus_ref(bus))
    , m_status(std::move(status))
    , m_refused(std::move(refused))
{ }

StatusService::~StatusService()
{
    // Dropping a request still pending keeps its answer from reaching a deleted service.
    sd_bus_slot_unref(m_nameRequest);
    // Not waited for: the bus takes the name back when the connection closes anyway.
    if (m_ownsName)
        sd_bus_release_name_async(m_bus, nullptr, StatusBus::Name, nullptr, nullptr);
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
    // A negative result makes sd-bus answer the caller with an error, so the client need not wait
    // for its timeout.
    return result;
}
