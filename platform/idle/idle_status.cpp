/*
 * Puts an IdleStatus into lines for a person to read, and translates Holds to and from the words
 * used on the bus. Both translations search HoldsWords, so a word and its value cannot drift
 * apart.
 */
#include "idle_status.h"

#include <array>
#include <utility>

namespace {

// These words are matched exactly by holdsFromWord(), so changing one here changes what both sides
// of the bus must use. The longer phrases in idleStatusLines() are separate.
constexpr std::array<std::pair<InhibitorState::Holds, const char *>, 3> HoldsWords {{
        {InhibitorState::Holds::Yes, "holds"},
        {InhibitorState::Holds::No, "free"},
        {InhibitorState::Holds::Untold, "untold"},
}};

std::string seconds(std::chrono::seconds time)
{
    return std::to_string(time.count()) + " s";
}

std::string describe(const InhibitorState &inhibitor)
{
    std::string text = inhibitor.origin + ", " + inhibitor.holder;
    if (!inhibitor.reason.empty())
        text += ", \"" + inhibitor.reason + '"';
    return text;
}

} // namespace

std::vector<std::string> idleStatusLines(const IdleStatus &status)
{
    std::vector<std::string> lines;
    lines.push_back("idle source: " + status.source + ", timeout " + seconds(status.timeout));
    // idleFor is printed only for an idle session; otherwise its value is left out.
    lines.push_back(status.idle ? "session idle for " + seconds(status.idleFor)
                                : "session not idle (input, or activity a program simulated, "
                                  "within the timeout)");
    lines.push_back(status.saverShows ? "saver shows, for " + seconds(status.saverShownFor)
                                      : "saver does not show");
    std::string holders;
    for (const InhibitorState &inhibitor : status.inhibitors) {
        const char *state = inhibitor.holds == InhibitorState::Holds::Yes ? "holds the saver off"
                : inhibitor.holds == InhibitorState::Holds::No            ? "holds nothing"
                                                                          : "not told";
        lines.push_back("inhibitor: " + describe(inhibitor) + ": " + state);
        // Only a certain Yes is gathered for the last line. An inhibitor that is Untold still has
        // its own line, but the summary may then read "nothing it knows of".
        if (inhibitor.holds == InhibitorState::Holds::Yes)
            holders += (holders.empty() ? "" : "; ") + describe(inhibitor);
    }
    lines.push_back("held off now by: "
                    + (holders.empty() ? std::string("nothing it knows of") : holders));
    return lines;
}

const char *holdsWord(InhibitorState::Holds holds)
{
    for (const auto &[value, word] : HoldsWords) {
        if (value == holds)
            return word;
    }
    return "untold";
}

InhibitorState::Holds holdsFromWord(const std::string &word)
{
    for (const auto &[value, known] : HoldsWords) {
        if (word == known)
            return value;
    }
    // A word outside the table, the empty one included, counts as not known rather than as free.
    return InhibitorState::Holds::Untold;
}
