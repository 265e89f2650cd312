#pragma once

#include "idle_status.h"

#include <functional>
#include <memory>

#include <systemd/sd-bus.h>

// The launcher's own name on the session bus, whose one method answers what it knows.
class StatusService
{
public:
    using Status = std::function<IdleStatus()>;

    // Null when the bus takes no object. The name is asked for without waiting; where another
    // launcher of the session owns it, `refused` runs, from the loop.
    static std::unique_ptr<StatusService> serve(sd_bus *bus, Status status,
                                                std::function<void()> refused);
    ~StatusService();

private:
    StatusService(sd_bus *bus, Status status, std::function<void()> refused);
    static int getStatus(sd_bus_message *message, void *data, sd_bus_error *error);
    static int nameRequested(sd_bus_message *reply, void *data, sd_bus_error *error);

    sd_bus *m_bus;
    Status m_status;
    std::function<void()> m_refused;
    sd_bus_slot *m_object = nullptr;
    sd_bus_slot *m_nameRequest = nullptr;
    bool m_ownsName = false;
};
