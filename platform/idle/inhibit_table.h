#pragma once

#include <cstdint>
#include <map>
#include <string>

// The inhibits that programs hold through org.freedesktop.ScreenSaver: every cookie belongs to
// the caller that asked for it, and only that caller may give it back. A caller that leaves the
// bus takes its cookies with it.
class InhibitTable
{
public:
    enum class Release { Released, Unknown, NotTheCallers };

    // A cookie that no held inhibit has, never 0 (which some programs take for "none").
    std::uint32_t hold(const std::string &caller);
    Release release(std::uint32_t cookie, const std::string &caller);
    // True when the caller held any.
    bool dropCaller(const std::string &caller);
    bool empty() const { return m_held.empty(); }
    bool holdsFor(const std::string &caller) const;

private:
    // Each cookie's caller.
    std::map<std::uint32_t, std::string> m_held;
    std::uint32_t m_lastCookie = 0;
};
