/*
 * Turns the argument list into an IdleOptions, or into one error sentence at the first argument
 * that does not fit. parseIdleOptions() looks each argument up in IdleSwitches through
 * findSwitch(), takes the value from behind the "=" or from the next argument, and checks it by
 * the switch's meaning.
 */
#include "idle_options.h"

#include "command_words.h"

#include <charconv>

namespace {

std::optional<std::chrono::seconds> parseSeconds(std::string_view text)
{
    long long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be the number: "90s" stops before its end and is refused, as are "",
    // "+5" and a number too large for long long. Of the rest, 1 and 32767 pass, 0 and 32768 do
    // not.
    if (error != std::errc() || end != text.data() + text.size() || seconds < 1
        || seconds > IdleOptions::LongestTimeout.count())
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

// An argument as the error line quotes it: a long one shortened, so that the line stays one a
// person reads and a pipe takes whole.
std::string quoted(std::string_view argument)
{
    constexpr std::size_t Longest = 60;
    constexpr std::size_t Kept = 40;
    if (argument.size() <= Longest)
        return '"' + std::string(argument) + '"';
    // If a two-byte character fills bytes 39 and 40 of a 70-byte argument, byte 40 is a
    // continuation byte, so the cut moves back to 39 and the character is left out whole.
    std::size_t kept = Kept;
    // Not in the middle of a character of several bytes.
    while (kept > 0 && (static_cast<unsigned char>(argument[kept]) & 0xc0) == 0x80)
        --kept;
    return '"' + std::string(argument.substr(0, kept)) + "...\" (" + std::to_string(argument.size())
            + " bytes)";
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
        // An exact match has returned above, so an argument that starts with the name is longer
        // and the index stays in range. "--timeout=90" gives "90"; "--help=x" matches nothing, as
        // that switch takes no value.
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
            return failure("unknown argument " + quoted(argument));
        // "--timeout=" has a value, though an empty one, so it does not swallow the next argument;
        // parseSeconds() refuses it later. Otherwise the next argument is the value, even if it
        // looks like a switch.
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
            // The value is present here, since both switches name one in the table. lockAfter is
            // only filled after the number has passed, so it stays empty unless a valid time was
            // given.
            const std::optional<std::chrono::seconds> seconds = parseSeconds(*value);
            if (!seconds)
                return failure(std::string(known->name) + " takes whole seconds from 1 to "
                               + std::to_string(IdleOptions::LongestTimeout.count()) + ", not "
                               + quoted(*value));
            (known->meaning == IdleSwitch::Meaning::Timeout ? options.timeout
                                                            : options.lockAfter.emplace())
                    = *seconds;
            break;
        }
        case IdleSwitch::Meaning::LockCommand: {
            CommandWords command = splitCommandWords(*value);
            if (!command.error.empty())
                return failure("--lock-command " + quoted(*value) + ": " + command.error);
            options.lockCommand = std::move(command.words);
            break;
        }
        }
    }
    // A switch given twice keeps its last value. --help does not end the parsing, so a wrong
    // argument after it still fails.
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
