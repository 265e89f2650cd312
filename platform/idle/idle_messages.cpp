/*
 * Puts the program's name before the text and writes both in one call.
 */
#include "idle_messages.h"

#include "standard_streams.h"

#include <string>

void printIdleLine(std::string_view text)
{
    std::string line = "velmora-idle: ";
    writeErrorLine(line += text);
}
