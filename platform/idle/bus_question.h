#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <systemd/sd-bus.h>

// A question to another program on the bus, asked without waiting for it (sd_bus_call_async):
// the answer comes later, from the loop's dispatch of the bus, or its absence once the bound has
// passed. A service that leaves it unanswered is said once on standard error, per question.
//
//     BusQuestion question("gnome-session", "taken as holding nothing");
//     question.ask(bus, call, [this](sd_bus_message *reply) { record(reply); });
//
// The answer is never delivered after the question was asked again, cancelled or destroyed.
class BusQuestion
{
public:
    // Far longer than any desktop takes to answer, and short enough that nothing waits long
    // on one that never will.
    static constexpr std::chrono::milliseconds Bound {2000};

    // The reply, or null when the call failed, was refused, or ran out of time.
    using Answered = std::function<void(sd_bus_message *reply)>;

    // `service` and `meaning` for the line: "SERVICE does not answer within 2 s: MEANING".
    BusQuestion(std::string service, std::string meaning);
    ~BusQuestion();
    BusQuestion(const BusQuestion &) = delete;
    BusQuestion &operator=(const BusQuestion &) = delete;

    // Sends `call` now, in place of any answer still awaited. False when it could not be sent:
    // then `answered` is never run.
    bool ask(sd_bus *bus, sd_bus_message *call, Answered answered);
    void cancel();
    bool isPending() const { return m_slot != nullptr; }
    // Whether the last answer was the bound running out, rather than a reply or an error.
    bool ranOut() const { return m_ranOut; }

private:
    static int replied(sd_bus_message *reply, void *data, sd_bus_error *error);

    std::string m_service;
    std::string m_meaning;
    sd_bus_slot *m_slot = nullptr;
    Answered m_answered;
    bool m_saidUnanswered = false;
    bool m_ranOut = false;
};
