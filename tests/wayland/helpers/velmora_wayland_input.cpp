// The tests' user on a Wayland compositor: reads one command a line from standard input and
// answers each, once the compositor has handled it, with "ok" or "error: why".
//
//     move DX DY          relative motion
//     place X Y W H       to (X, Y) in a layout W by H
//     press B | release B | click B    a button by its Linux event code
//     wheel ACROSS DOWN   steps of the wheel on both axes in one frame (negative: left, up)
//     keys CHORD...       each chord pressed and released in turn ("alt+x", "Escape")
//
// "ready" comes first, once the seat has the pointer and the keyboard.
#include "virtual_input.h"

#include <iostream>
#include <sstream>

namespace {

bool run(VirtualInput &input, const std::string &line)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "move") {
        double dx = 0, dy = 0;
        return words >> dx >> dy && input.moveBy(dx, dy);
    }
    if (command == "place") {
        std::uint32_t x = 0, y = 0, width = 0, height = 0;
        return words >> x >> y >> width >> height && input.moveTo(x, y, width, height);
    }
    if (command == "wheel") {
        int across = 0, down = 0;
        return words >> across >> down && input.turnWheel(across, down);
    }
    std::uint32_t button = 0;
    if (command == "press")
        return words >> button && input.button(button, true);
    if (command == "release")
        return words >> button && input.button(button, false);
    if (command == "click")
        return words >> button && input.button(button, true) && input.button(button, false);
    if (command == "keys") {
        bool any = false;
        for (std::string chord; words >> chord; any = true) {
            if (!input.pressChord(chord))
                return false;
        }
        return any;
    }
    return false;
}

} // namespace

int main()
{
    VirtualInput input;
    if (!input.error().empty()) {
        std::cout << "error: " << input.error() << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (run(input, line))
            std::cout << "ok" << std::endl;
        else
            std::cout << "error: " << (input.error().empty() ? line : input.error()) << std::endl;
    }
    return 0;
}
