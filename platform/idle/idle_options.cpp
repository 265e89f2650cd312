#include "idle_options.h"

#include "command_words.h"

#include <charconv>

namespace {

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

// The switch the argument names, by itself or, for one that takes a value, as "NAME=VALUE".
const IdleSwitch *findSwitch(std::string_view argument, std::optional<std::string_view> *gluedValue)
{
    for (const IdleSwitch &known : IdleSwitches) {
        if (argument == known.name)
            return &known;
        if (!known.value.empty() && argument.starts_with(known.name)
            && argument[known.name.size()] == '=') {
            *gluedValue = argument.substr(known.name.size() + 1);
            return &known;
        }
    }
    return nullptr;
}

} // namespace

ParsedIdleOptions parseIdleOptions(const std::vector<std::string> &arguments)
{
    IdleOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        std::optional<std::string_view> value;
        const IdleSwitch *known = findSwitch(argument, &value);
        if (!known)
            return failure("unknown argument \"" + std::string(argument) + '"');
        if (!known->value.empty() && !value) {
            if (++i == arguments.size())
                return failure(std::string(known->name)
                               + (known->meaning == IdleSwitch::Meaning::LockCommand
                                          ? " needs a command"
                                          : " needs a number of seconds"));
            value = arguments[i];
        }
        switch (known->meaning) {
        case IdleSwitch::Meaning::Help:
            options.helpAsked = true;
            break;
        case IdleSwitch::Meaning::Version:
            options.versionAsked = true;
            break;
        case IdleSwitch::Meaning::Status:
            options.statusAsked = true;
            break;
        case IdleSwitch::Meaning::Timeout:
        case IdleSwitch::Meaning::LockAfter: {
            const std::optional<std::chrono::seconds> seconds = parseSeconds(*value);
            if (!seconds)
                return failure(std::string(known->name) + " takes whole seconds from 1 to "
                               + std::to_string(IdleOptions::LongestTimeout.count()) + ", not \""
                               + std::string(*value) + '"');
            (known->meaning == IdleSwitch::Meaning::Timeout ? options.timeout
                                                            : options.lockAfter.emplace())
                    = *seconds;
            break;
        }
        case IdleSwitch::Meaning::LockCommand: {
            CommandWords command = splitCommandWords(*value);
            if (!command.error.empty())
                return failure("--lock-command \"" + std::string(*value) + "\": " + command.error);
            options.lockCommand = std::move(command.words);
            break;
        }
        }
    }
    return {options, {}};
}

std::string idleUsageLine()
{
    const std::string longest = std::to_string(IdleOptions::LongestTimeout.count());
    return "usage: velmora-idle [--timeout SECONDS] [--lock-after SECONDS] [--lock-command "
           "COMMAND] (idle time before the saver starts, 1 to "
            + longest + ", default " + std::to_string(IdleOptions::DefaultTimeout.count())
            + "; the saver's time before the session is locked, 1 to " + longest
            + ", default never), or velmora-idle --status (what the session's running one knows)";
}
