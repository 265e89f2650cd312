/*
 * Reads, sets and clears one environment variable; clearing goes by the reader's verdict, so both
 * agree on what counts as a usable scale.
 */
#include "font_dpi_variable.h"

#include "geometry.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

constexpr char Variable[] = "QT_FONT_DPI";

} // namespace

std::optional<int> plausibleQtFontDpi()
{
    const char *text = std::getenv(Variable);
    if (!text || !*text)
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    // Base 0 reads 0x60 and 0140 as 96 too; in 96dpi, end stops at the d and the value is refused
    // below.
    const long dotsPerInch = std::strtol(text, &end, 0);
    if (errno != 0 || *end != '\0' || !isPlausibleDotsPerInch(double(dotsPerInch)))
        return std::nullopt;
    return int(dotsPerInch);
}

void setQtFontDpi(int dotsPerInch)
{
    ::setenv(Variable, std::to_string(dotsPerInch).c_str(), 1);
}

void disregardImplausibleQtFontDpi()
{
    if (std::getenv(Variable) && !plausibleQtFontDpi())
        ::unsetenv(Variable);
}
