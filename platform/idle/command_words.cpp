/*
 * Splits a command line in one pass, with `word` gathering the current word and inWord telling
 * whether one is open. A quoted stretch is used up within one turn of the loop, so its blanks part
 * nothing and it joins what adjoins it: a'b c'd is the one word "ab cd". The result holds either
 * words or an error.
 */
#include "command_words.h"

#include <utility>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

CommandWords failure(std::string error)
{
    return {{}, std::move(error)};
}

} // namespace

CommandWords splitCommandWords(std::string_view command)
{
    std::vector<std::string> words;
    std::string word;
    // A word that is only a pair of quotes is still a word, an empty one.
    bool inWord = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (isBlank(c)) {
            if (inWord)
                words.push_back(std::exchange(word, {}));
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            if (++i == command.size())
                return failure("a backslash at its end takes no character");
            word += command[i];
        } else if (c == '\'') {
            const std::size_t close = command.find('\'', i + 1);
            if (close == std::string_view::npos)
                return failure("a single quote is not closed");
            // For 'x y' at index 0, close is 4 and the 3 characters from index 1 are taken; the
            // loop's own step then passes the closing quote.
            word += command.substr(i + 1, close - i - 1);
            i = close;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == command.size())
                    return failure("a double quote is not closed");
                if (command[i] == '"')
                    break;
                // Before any other character the backslash itself is kept, so "\n" in double
                // quotes gives two characters.
                if (command[i] == '\\' && i + 1 < command.size()
                    && (command[i + 1] == '"' || command[i + 1] == '\\'))
                    ++i;
                word += command[i];
            }
        } else {
            word += c;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    // Reached for empty or all-blank input; a lone pair of quotes passes, as one empty word.
    if (words.empty())
        return failure("it names no program");
    return {std::move(words), {}};
}
