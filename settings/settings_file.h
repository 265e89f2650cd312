#pragma once

#include <QString>

#include <cstdint>

struct ProgramState;
class Platform;

// "velmora.ini" beside the executable.
QString SettingsFilePath(const Platform &platform);

// Sets DropCount from the file's second line, 10 when there is no file.
void ReadSettings(ProgramState &state, const Platform &platform);

// Replaces the whole file with count on line 2. On failure the user is told why, the old file
// stays as it was, and the result is false.
bool SaveSettings(std::int16_t count, Platform &platform);
