#pragma once

#include "bus_question.h"

#include <functional>
#include <memory>
#include <string>

#include <systemd/sd-bus.h>

// The match for the bus's word that `name`'s owner changed, for that name alone.
std::string nameOwnerChangedRule(const std::string &name);
// Asks the bus who owns `name`; a null reply to `answered` says nobody does.
bool askNameOwner(sd_bus *bus, BusQuestion &question, const std::string &name,
                  BusQuestion::Answered answered);

// Who owns a well-known name on the bus, followed as it changes. A match on a signal's sender by
// a well-known name is resolved by the bus, but sd-bus's own filter compares the unique name the
// signal carries, so matches name no sender, and each signal is checked here instead: one from
// anybody but the name's owner changes nothing. NameOwnerChanged is matched for this one name
// alone, so that programs coming and going on the bus do not wake the loop.
class BusNameOwner
{
public:
    // `changed` runs when the owner is first known and whenever it changes; it may destroy this.
    // Null when the bus takes no match.
    static std::unique_ptr<BusNameOwner> follow(sd_bus *bus, std::string name,
                                                std::function<void()> changed);
    ~BusNameOwner();

    const std::string &name() const { return m_name; }
    // The owner's unique name; empty while nobody owns the name or before the first answer.
    const std::string &owner() const { return m_owner; }
    bool isKnown() const { return m_known; }
    // Whether the message comes from the owner of the name.
    bool sent(sd_bus_message *message) const;

private:
    BusNameOwner(sd_bus *bus, std::string name, std::function<void()> changed);
    void take(std::string owner);
    static int ownerChanged(sd_bus_message *message, void *data, sd_bus_error *error);

    sd_bus *m_bus;
    std::string m_name;
    std::function<void()> m_changed;
    sd_bus_slot *m_match = nullptr;
    BusQuestion m_question;
    std::string m_owner;
    bool m_known = false;
};
