/*
 * Fetches the resource text from the X server and parses it in place, as views into the reply's
 * own memory. The request and the reading of its answer are separate functions, so a caller can
 * poll in between; xftDpi() joins them with a blocking wait.
 */
#include "xft_dpi.h"

#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The value of a line `Xft.dpi: value`, blanks allowed around the name and the value.
std::optional<std::string_view> dpiValue(std::string_view line)
{
    constexpr std::string_view Name = "Xft.dpi";
    line = trimmed(line);
    if (!line.starts_with(Name))
        return std::nullopt;
    line.remove_prefix(Name.size());
    while (!line.empty() && isBlank(line.front()))
        line.remove_prefix(1);
    // The colon must follow directly, apart from blanks, so a longer name such as `Xft.dpiScale`
    // does not match.
    if (line.empty() || line.front() != ':')
        return std::nullopt;
    return trimmed(line.substr(1));
}

} // namespace

std::optional<double> xftDpiIn(std::string_view resources)
{
    // One pass over the text: databases of tens of thousands of lines are read in no time.
    std::optional<std::string_view> value;
    while (!resources.empty()) {
        const std::size_t end = resources.find('\n');
        // A later line wins even when its value is unusable: 96 followed by `Xft.dpi: abc` gives
        // no result, not 96.
        if (const std::optional<std::string_view> found = dpiValue(resources.substr(0, end)))
            value = found;
        resources.remove_prefix(end == std::string_view::npos ? resources.size() : end + 1);
    }
    // An empty text would pass the check below, as strtod stops at its start, which is also its
    // end, and returns 0.
    if (!value || value->empty())
        return std::nullopt;
    // strtod needs a terminating null, which a view into the middle of the text does not have.
    const std::string text(*value);
    char *stop = nullptr;
    const double number = std::strtod(text.c_str(), &stop);
    // The number must fill the whole value: "96" passes, "96dpi" does not.
    if (stop != text.c_str() + text.size())
        return std::nullopt;
    return number;
}

unsigned int askXftDpi(xcb_connection_t *connection)
{
    // The resources live on the first screen's root, whichever screen the program shows on.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The length counts units of four bytes; a quarter of the 32-bit maximum asks for practically
    // everything while the byte count still fits 32 bits.
    return xcb_get_property(connection, false, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0,
                            std::numeric_limits<std::uint32_t>::max() / 4)
            .sequence;
}

std::optional<double> xftDpiInAnswer(void *answer)
{
    auto *reply = static_cast<xcb_get_property_reply_t *>(answer);
    std::optional<double> dpi;
    // A property that is not set comes back with format 0.
    if (reply && reply->format == 8)
        dpi = xftDpiIn({static_cast<const char *>(xcb_get_property_value(reply)),
                        std::size_t(xcb_get_property_value_length(reply))});
    // Only after parsing, which reads the reply's memory; the result is a plain number and
    // outlives it.
    std::free(answer);
    return dpi;
}

std::optional<double> xftDpi(xcb_connection_t *connection)
{
    return xftDpiInAnswer(xcb_wait_for_reply(connection, askXftDpi(connection), nullptr));
}
