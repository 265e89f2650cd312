#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A command line split into its words the way the launcher runs it: without a shell, so that
// nothing in it is expanded, redirected or run beside it. Blanks (spaces, tabs) part the
// words; 'single quotes' keep everything up to the next single quote as it stands; "double
// quotes" do too, but a backslash in them takes the next " or \ as itself; elsewhere a
// backslash takes the next character as itself. $, ~, *, |, ; and the like are characters of
// a word like any other.
struct CommandWords
{
    std::vector<std::string> words;
    // Empty when the words were understood.
    std::string error;
};

CommandWords splitCommandWords(std::string_view command);
