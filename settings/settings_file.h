#pragma once

#include <QString>

#include <cstdint>

struct ProgramState;
class Platform;

// "velmora.ini" beside the executable.
QString SettingsFilePath(const Platform &platform);

// Sets DropCount from the file's second line, 10 when there is no regular file in its place.
void ReadSettings(ProgramState &state, const Platform &platform);

// Replaces the whole file with count on line 2; only a regular file, a link to one or nothing
// at all may stand in its place. On failure the user is told why and the result is false; the
// old file stays as it was unless it had to be rewritten in place.
bool SaveSettings(std::int16_t count, Platform &platform);
