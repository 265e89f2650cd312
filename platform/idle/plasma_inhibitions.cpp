/*
 * Compares an inhibition's kinds whole, one by one: "sleep:idle" matches on the second turn,
 * "idlehint" does not.
 */
#include "plasma_inhibitions.h"

bool keepsScreenOn(const PlasmaInhibition &inhibition)
{
    std::string_view kinds = inhibition.what;
    while (!kinds.empty()) {
        const std::size_t end = kinds.find(':');
        if (kinds.substr(0, end) == "idle")
            return true;
        kinds = end == std::string_view::npos ? std::string_view() : kinds.substr(end + 1);
    }
    return false;
}
