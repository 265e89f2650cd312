#pragma once

// Shared by the resource script and the code that loads what it names.

// The system's screen-saver settings list a saver by this string's text.
#define VELMORA_DESCRIPTION_STRING 1

// The first icon is the one the file shows.
#define VELMORA_SAVER_ICON 1
#define VELMORA_SETUP_ICON 2
#define VELMORA_DROP_BITMAP 3
