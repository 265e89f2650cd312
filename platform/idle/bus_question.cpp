/*
 * Keeps at most one asynchronous call in flight and hands its outcome to the stored callback.
 * m_slot is non-null while an answer is awaited, and dropping it is what keeps sd-bus from calling
 * replied() later.
 */
#include "bus_question.h"

#include "idle_messages.h"

#include <cstring>
#include <utility>

BusQuestion::BusQuestion(std::string service, std::string meaning)
    : m_service(std::move(service))
    , m_meaning(std::move(meaning))
{ }

BusQuestion::~BusQuestion()
{
    cancel();
}

bool BusQuestion::ask(sd_bus *bus, sd_bus_message *call, Answered answered)
{
    // The earlier question is dropped even if the new call then fails to go out.
    cancel();
    const auto microseconds = std::chrono::microseconds(Bound).count();
    if (sd_bus_call_async(bus, &m_slot, call, &BusQuestion::replied, this, microseconds) < 0) {
        m_slot = nullptr;
        return false;
    }
    m_answered = std::move(answered);
    return true;
}

void BusQuestion::cancel()
{
    // sd_bus_slot_unref takes null and returns null, so cancelling twice does no harm.
    m_slot = sd_bus_slot_unref(m_slot);
    m_answered = nullptr;
}

int BusQuestion::replied(sd_bus_message *reply, void *data, sd_bus_error *)
{
    auto *self = static_cast<BusQuestion *>(data);
    // sd-bus holds the slot while this runs.
    self->m_slot = sd_bus_slot_unref(self->m_slot);
    // Taken out of the member before it runs, so that the callback can ask anew through this same
    // object without overwriting itself.
    const Answered answered = std::exchange(self->m_answered, nullptr);
    const sd_bus_error *error = sd_bus_message_get_error(reply);
    // What sd-bus makes of the bound running out, and what the bus daemon says of its own.
    self->m_ranOut = error && error->name && std::strcmp(error->name, SD_BUS_ERROR_NO_REPLY) == 0;
    if (self->m_ranOut && !self->m_saidUnanswered) {
        self->m_saidUnanswered = true;
        printIdleLine(
                self->m_service + " does not answer within "
                + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Bound).count())
                + " s: " + self->m_meaning);
    }
    // Nothing touches self after this call, since the callback may have destroyed it.
    if (answered)
        answered(error ? nullptr : reply);
    return 0;
}
