#pragma once

#include <QString>
#include <QStringList>

class IdleRun;
class WaylandDesktop;
class DesktopUser;

// What the launcher's tests on every compositor share. Each step returns empty when all went
// as it should, else what went wrong.

// Seconds without input before the launcher starts the saver: short, and long enough that a
// saver seen within TooEarlyMilliseconds came before its time.
constexpr int IdleSeconds = 2;
constexpr int TooEarlyMilliseconds = 1000;
// Long enough that a saver kept away for it was kept away by what held it off.
constexpr int HeldMilliseconds = 2 * IdleSeconds * 1000 + 1000;
const QStringList IdleTimeout = {QStringLiteral("--timeout"), QString::number(IdleSeconds)};

// Starts the launcher and watches two idle spells: none too early, then each time one saver
// that covers the outputs with black and drops, which a click ends. The launcher keeps running.
QString showsOnEachIdleSpell(const WaylandDesktop &desktop, DesktopUser &user, IdleRun &launcher);

// With a window that holds an idle inhibitor, starts the launcher: no saver while it shows, and
// one once it has closed.
QString anIdleInhibitorKeepsItAway(const WaylandDesktop &desktop, IdleRun &launcher);
