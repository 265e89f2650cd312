#include "idle_options.h"

#include <charconv>
#include <string_view>

namespace {

constexpr std::string_view TimeoutOption = "--timeout";

std::optional<std::chrono::seconds> parseSeconds(std::string_view text)
{
    long long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 1
        || seconds > IdleOptions::LongestTimeout.count())
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

ParsedIdleOptions failure(std::string error)
{
    return {std::nullopt, std::move(error)};
}

} // namespace

ParsedIdleOptions parseIdleOptions(const std::vector<std::string> &arguments)
{
    IdleOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.helpAsked = true;
            continue;
        }
        if (argument == "--status") {
            options.statusAsked = true;
            continue;
        }
        std::string_view value;
        if (argument == TimeoutOption) {
            if (++i == arguments.size())
                return failure("--timeout needs a number of seconds");
            value = arguments[i];
        } else if (argument.starts_with(TimeoutOption) && argument[TimeoutOption.size()] == '=') {
            value = argument.substr(TimeoutOption.size() + 1);
        } else {
            return failure("unknown argument \"" + std::string(argument) + '"');
        }
        const std::optional<std::chrono::seconds> seconds = parseSeconds(value);
        if (!seconds)
            return failure("--timeout takes whole seconds from 1 to "
                           + std::to_string(IdleOptions::LongestTimeout.count()) + ", not \""
                           + std::string(value) + '"');
        options.timeout = *seconds;
    }
    return {options, {}};
}

std::string idleUsageLine()
{
    return "usage: velmora-idle [--timeout SECONDS] (idle time before the saver starts, 1 to "
            + std::to_string(IdleOptions::LongestTimeout.count()) + ", default "
            + std::to_string(IdleOptions::DefaultTimeout.count())
            + "), or velmora-idle --status (what the session's running one knows)";
}
