#pragma once

#include <cstdint>

// The program-wide values; the start-up owns one instance and hands it to the windows,
// so tests can build as many as they like.
struct ProgramState
{
    std::int16_t DropCount = 0;
    bool SetupMode = false;
};
