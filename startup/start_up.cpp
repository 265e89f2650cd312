#include "start_up.h"

#include <charconv>
#include <optional>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A window id in C notation (decimal, 0x hex or 0 octal) with blanks around it. Zero names no
// window, and nor does a number beyond the 32 bits of an X window id: cut short, it would name
// another.
std::optional<std::uintptr_t> parseWindowId(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    std::uint32_t id = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, id, base);
    if (text.empty() || error != std::errc() || stop != end || id == 0)
        return std::nullopt;
    return id;
}

} // namespace

std::string StartUp::instanceScope() const
{
    return hostWindowId ? std::to_string(hostWindowId) : std::string();
}

StartUp planStartUp(std::string_view argumentText, std::string_view hostWindowText)
{
    StartUp plan;
    plan.command = parseSwitch(argumentText);
    if (plan.command != CommandSwitch::Show || hostWindowText.empty())
        return plan;
    plan.hostText = hostWindowText;
    if (const std::optional<std::uintptr_t> id = parseWindowId(hostWindowText))
        plan.hostWindowId = *id;
    else
        plan.hostTextInvalid = true;
    return plan;
}
