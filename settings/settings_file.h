#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Platform;

// The title of every message the program shows.
inline constexpr std::string_view ProgramTitle = "Velmora";

// The whole file as SaveSettings writes it: ten lines, each ended by CR LF, count on line 2.
std::string settingsText(std::int16_t count);

// "velmora.ini" beside the executable; empty when the platform cannot say where that is.
std::string settingsFilePath(const Platform &platform);

// DropCount from the file's second line, 10 when there is no regular file in its place.
std::int16_t ReadSettings(const Platform &platform);

// Replaces the whole file with count on line 2; only a regular file, a link to one or nothing
// at all may stand in its place. On failure the user is told why and the result is false; the
// old file stays as it was unless it had to be rewritten in place.
bool SaveSettings(std::int16_t count, Platform &platform);
