#include "inhibit_table.h"

#include <algorithm>

std::uint32_t InhibitTable::hold(const std::string &caller)
{
    do
        ++m_lastCookie;
    while (m_lastCookie == 0 || m_held.contains(m_lastCookie));
    m_held.emplace(m_lastCookie, caller);
    return m_lastCookie;
}

InhibitTable::Release InhibitTable::release(std::uint32_t cookie, const std::string &caller)
{
    const auto held = m_held.find(cookie);
    if (held == m_held.end())
        return Release::Unknown;
    if (held->second != caller)
        return Release::NotTheCallers;
    m_held.erase(held);
    return Release::Released;
}

bool InhibitTable::dropCaller(const std::string &caller)
{
    return std::erase_if(m_held, [&](const auto &held) { return held.second == caller; }) > 0;
}

bool InhibitTable::holdsFor(const std::string &caller) const
{
    return std::any_of(m_held.begin(), m_held.end(),
                       [&](const auto &held) { return held.second == caller; });
}
