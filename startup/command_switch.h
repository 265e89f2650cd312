#pragma once

#include <QString>

enum class CommandSwitch { Setup, Show, Preview, Invalid };

// The first two characters of the argument text, upper-cased and compared whole: "/c:512" is
// setup, while " /s" and "-s" are invalid.
CommandSwitch ParseSwitch(const QString &argumentText);
