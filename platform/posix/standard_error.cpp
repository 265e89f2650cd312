#include "standard_error.h"

#include <cstdio>
#include <unistd.h>

void StandardError::print(const std::string &text)
{
    std::fprintf(stderr, "velmora: %s\n", text.c_str());
}

void StandardError::printForTerminal(const std::string &line)
{
    if (::isatty(STDERR_FILENO))
        std::fprintf(stderr, "%s\n", line.c_str());
}
