/*
 * Hands text to writeErrorLine(), with the program's name in front of messages but not of terminal
 * lines.
 */
#include "standard_error.h"

#include "standard_streams.h"

#include <unistd.h>

void StandardError::print(const std::string &text)
{
    writeErrorLine("velmora: " + text);
}

void StandardError::printForTerminal(const std::string &line)
{
    if (::isatty(STDERR_FILENO))
        writeErrorLine(line);
}
