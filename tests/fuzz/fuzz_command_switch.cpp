#include "command_switch.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// Any argument text, valid UTF-8 or not, gives one of the four outcomes and nothing else.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text
            = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const CommandSwitch outcome = ParseSwitch(text);
    const QString key = text.left(2).toUpper();
    const bool known = key == u"/C" || key == u"/S" || key == u"/P";
    if (known == (outcome == CommandSwitch::Invalid))
        __builtin_trap();
    return 0;
}
