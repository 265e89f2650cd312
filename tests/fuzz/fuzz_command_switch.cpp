#include "command_switch.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Any argument text, valid UTF-8 or not, gives one of the four outcomes, and a known switch
// exactly when the first two bytes are a slash and one of the three ASCII letters.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const CommandSwitch outcome = parseSwitch(text);
    const bool known = size >= 2 && text[0] == '/'
            && std::string_view("cCsSpP").find(text[1]) != std::string_view::npos;
    if (known == (outcome == CommandSwitch::Invalid))
        __builtin_trap();
    return 0;
}
