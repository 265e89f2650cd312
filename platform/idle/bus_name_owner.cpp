/*
 * Follows which connection owns one well-known bus name, by pairing a NameOwnerChanged match with
 * a single GetNameOwner question. Both ways lead into take(), which stores the unique name and
 * reports it only when it is news. A signal that comes in while the question is still out cancels
 * it, so an older answer cannot replace a newer owner. The stored name is then what sent()
 * compares a message's sender with.
 */
#include "bus_name_owner.h"

#include <string_view>

namespace {

// Serves only the wording of the question's line about a missing answer; a scope that cannot be
// read counts as the session bus.
std::string busName(sd_bus *bus)
{
    const char *scope = nullptr;
    return sd_bus_get_scope(bus, &scope) >= 0 && std::string_view(scope) == "system"
            ? "the system bus"
            : "the session bus";
}

} // namespace

std::string nameOwnerChangedRule(const std::string &name)
{
    return "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
           "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='"
            + name + "'";
}

bool askNameOwner(sd_bus *bus, BusQuestion &question, const std::string &name,
                  BusQuestion::Answered answered)
{
    sd_bus_message *call = nullptr;
    const bool asked = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus",
                                                      "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetNameOwner")
                    >= 0
            && sd_bus_message_append(call, "s", name.c_str()) >= 0
            && question.ask(bus, call, std::move(answered));
    // sd-bus keeps its own reference to a call in flight, and unref takes null, so this one line
    // serves wherever the chain above stopped.
    sd_bus_message_unref(call);
    return asked;
}

std::unique_ptr<BusNameOwner> BusNameOwner::follow(sd_bus *bus, std::string name,
                                                   std::function<void()> changed)
{
    auto follower = std::unique_ptr<BusNameOwner>(
            new BusNameOwner(bus, std::move(name), std::move(changed)));
    const std::string rule = nameOwnerChangedRule(follower->m_name);
    // The match first: an owner that changes after the answer is then heard.
    if (sd_bus_add_match_async(bus, &follower->m_match, rule.c_str(), &BusNameOwner::ownerChanged,
                               nullptr, follower.get())
        < 0)
        return nullptr;
    // The object stays where it is when the unique_ptr moves, so the callbacks can hold its plain
    // address.
    BusNameOwner *self = follower.get();
    const bool asked
            = askNameOwner(bus, self->m_question, self->m_name, [self](sd_bus_message *reply) {
                  const char *owner = nullptr;
                  // An error reply, such as the bus's when nobody owns the name, arrives as null
                  // and is taken as the empty owner.
                  self->take(reply && sd_bus_message_read(reply, "s", &owner) >= 0 ? owner : "");
              });
    return asked ? std::move(follower) : nullptr;
}

// The question's text reads the member m_name, as the parameter has been moved from by then;
// m_name must stay declared before m_question.
BusNameOwner::BusNameOwner(sd_bus *bus, std::string name, std::function<void()> changed)
    : m_bus(sd_bus_ref(bus))
    , m_name(std::move(name))
    , m_changed(std::move(changed))
    , m_question(busName(bus), "the owner of " + m_name + " is taken as gone")
{ }

BusNameOwner::~BusNameOwner()
{
    // The match and the question both call back into this object, so they go before its members
    // do.
    sd_bus_slot_unref(m_match);
    m_question.cancel();
    sd_bus_unref(m_bus);
}

bool BusNameOwner::sent(sd_bus_message *message) const
{
    const char *sender = sd_bus_message_get_sender(message);
    // Without the test for an empty owner, nothing would separate "nobody known yet" from a real
    // sender.
    return sender && !m_owner.empty() && m_owner == sender;
}

void BusNameOwner::take(std::string owner)
{
    // m_owner starts out empty, so a first answer of "nobody" looks unchanged; m_known lets it
    // through once, and a second one stops here.
    if (m_known && owner == m_owner)
        return;
    m_known = true;
    m_owner = std::move(owner);
    if (m_changed)
        m_changed();
}

int BusNameOwner::ownerChanged(sd_bus_message *message, void *data, sd_bus_error *)
{
    auto *self = static_cast<BusNameOwner *>(data);
    const char *name = nullptr;
    const char *oldOwner = nullptr;
    const char *newOwner = nullptr;
    // Only the bus itself speaks for its names.
    const char *sender = sd_bus_message_get_sender(message);
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) >= 0 && sender
        && std::string_view(sender) == "org.freedesktop.DBus" && self->m_name == name) {
        // A question still out would only tell what this says, or older.
        self->m_question.cancel();
        // An empty newOwner means that the name was given up.
        self->take(newOwner);
    }
    return 0;
}
