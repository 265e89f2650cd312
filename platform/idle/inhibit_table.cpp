/*
 * Two indexes of the same inhibits are kept in step here: cookie to inhibit, and caller to its set
 * of cookies. hold() writes to both, while release() and dropCaller() erase from both. A caller's
 * set goes with its last cookie, so holds() can answer by looking for the key alone.
 */
#include "inhibit_table.h"

std::optional<std::uint32_t>
InhibitTable::hold(const std::string &caller, std::string_view application, std::string_view reason)
{
    std::set<std::uint32_t> &cookies = m_byCaller[caller];
    if (cookies.size() >= MostPerCaller)
        return std::nullopt;
    // After 4294967295 the counter wraps to 0, which is skipped, as is a cookie still held from an
    // earlier round.
    do
        ++m_lastCookie;
    while (m_lastCookie == 0 || m_held.contains(m_lastCookie));
    m_held.emplace(m_lastCookie,
                   Inhibit {caller, shortenedText(application, LongestText),
                            shortenedText(reason, LongestText)});
    cookies.insert(m_lastCookie);
    return m_lastCookie;
}

InhibitTable::Release InhibitTable::release(std::uint32_t cookie, const std::string &caller)
{
    const auto held = m_held.find(cookie);
    if (held == m_held.end())
        return Release::Unknown;
    if (held->second.caller != caller)
        return Release::NotTheCallers;
    m_held.erase(held);
    const auto cookies = m_byCaller.find(caller);
    cookies->second.erase(cookie);
    if (cookies->second.empty())
        m_byCaller.erase(cookies);
    return Release::Released;
}

bool InhibitTable::dropCaller(const std::string &caller)
{
    const auto cookies = m_byCaller.find(caller);
    if (cookies == m_byCaller.end())
        return false;
    for (const std::uint32_t cookie : cookies->second)
        m_held.erase(cookie);
    m_byCaller.erase(cookies);
    return true;
}

std::string shortenedText(std::string_view text, std::size_t bytes)
{
    constexpr std::string_view Cut = "...";
    if (text.size() <= bytes)
        return std::string(text);
    // With 200 bytes allowed the cut is first tried at 197, leaving room for the three dots.
    std::size_t end = bytes > Cut.size() ? bytes - Cut.size() : 0;
    // Back to the first byte of a character: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end)) + std::string(Cut);
}
