#pragma once

#include <QStringList>

// How long the launcher's tests on every desktop let it wait.

// Seconds without input before the launcher starts the saver: short, and long enough that a
// saver seen within TooEarlyMilliseconds came before its time.
constexpr int IdleSeconds = 2;
constexpr int TooEarlyMilliseconds = 1000;
// Long enough that a saver kept away for it was kept away by what held it off.
constexpr int HeldMilliseconds = 2 * IdleSeconds * 1000 + 1000;
const QStringList IdleTimeout = {QStringLiteral("--timeout"), QString::number(IdleSeconds)};
// For cases about the launcher alone: no idle spell comes while they run, so no saver of its
// own adds its lines to the launcher's.
const QStringList NoSpellTimeout = {QStringLiteral("--timeout"), QStringLiteral("600")};
