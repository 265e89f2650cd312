#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

// The inhibits that programs hold through org.freedesktop.ScreenSaver: every cookie belongs to
// the caller that asked for it, and only that caller may give it back. A caller that leaves the
// bus takes its cookies with it.
class InhibitTable
{
public:
    // A program holds one inhibit per film or call it plays, a browser one per tab that plays:
    // none comes near this. Past it, a runaway caller only costs its own few kilobytes.
    static constexpr std::size_t MostPerCaller = 64;
    // The application's name and the reason are kept for the status, shortened past this many
    // bytes, so that a caller's inhibits cost it bounded memory whatever it sends.
    static constexpr std::size_t LongestText = 200;

    struct Inhibit
    {
        std::string caller;
        std::string application;
        std::string reason;
    };
    enum class Release { Released, Unknown, NotTheCallers };

    // A cookie that no held inhibit has, never 0 (which some programs take for "none"); none
    // when the caller holds MostPerCaller already.
    std::optional<std::uint32_t> hold(const std::string &caller, std::string_view application,
                                      std::string_view reason);
    Release release(std::uint32_t cookie, const std::string &caller);
    // True when the caller held any. It costs what the caller held, not what everyone holds.
    bool dropCaller(const std::string &caller);
    bool holds(const std::string &caller) const { return m_byCaller.contains(caller); }
    bool empty() const { return m_held.empty(); }
    // By cookie.
    const std::map<std::uint32_t, Inhibit> &inhibits() const { return m_held; }

private:
    std::map<std::uint32_t, Inhibit> m_held;
    std::unordered_map<std::string, std::set<std::uint32_t>> m_byCaller;
    std::uint32_t m_lastCookie = 0;
};

// At most `bytes` of UTF-8 text, cut between characters, with "..." where it was cut.
std::string shortenedText(std::string_view text, std::size_t bytes);
