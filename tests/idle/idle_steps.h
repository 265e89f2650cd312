#pragma once

#include "idle_timing.h"

#include <QString>

class IdleRun;
class WaylandDesktop;
class DesktopUser;

// What the launcher's tests on every compositor share. Each step returns empty when all went
// as it should, else what went wrong.

// Starts the launcher and watches the idle spells: none too early, then each time one saver
// that covers the outputs with black and drops, which a click ends. The launcher keeps running.
QString showsOnEachIdleSpell(const WaylandDesktop &desktop, DesktopUser &user, IdleRun &launcher,
                             int spells = 2);

// With a window that holds an idle inhibitor, starts the launcher: no saver while it shows, and
// one once it has closed.
QString anIdleInhibitorKeepsItAway(const WaylandDesktop &desktop, IdleRun &launcher);
