#pragma once

#include "drop_census.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

class WaylandDesktop;
class VelmoraRun;
class DesktopUser;

// True once every output shows black and drops alone: the saver covers them all.
bool waitForCover(const WaylandDesktop &desktop, int milliseconds);

// Starts "/S" and waits until the saver covers every output.
bool startSaver(const WaylandDesktop &desktop, VelmoraRun &run);

// Stops the saver at a moment when no drop can be at any of the places, in the layout, by the time
// it reads input sent while it stands: a click, a wheel step or a move there then counts, where on
// a drop it would be ignored. Several places where the saver may take the pointer to be. Continue
// it with SIGCONT. False when no such moment came within the time. The places must be away from
// any part of the layout that no output shows, where drops go unseen.
bool pauseClearOf(const WaylandDesktop &desktop, VelmoraRun &run, const QList<QPoint> &places);
// The same for a saver that another program started.
bool pauseClearOf(const WaylandDesktop &desktop, qint64 pid, const QList<QPoint> &places);

// True once one click at `pointer`, where the pointer is, has ended the run, whose status is then
// to be read.
bool clickToEnd(const WaylandDesktop &desktop, DesktopUser &user, VelmoraRun &run, QPoint pointer);

// The drops that the saver `run` shows, as surveyRestarting (drop_census.h) tells, restarting it
// with a click at `pointer` and "/S". The saver must be up, as startSaver leaves it. `scale`:
// the drops' size in the shots, as takeDropCensus takes it.
DropSurvey surveySaver(const WaylandDesktop &desktop, DesktopUser &user, VelmoraRun &run,
                       int expected, QPoint pointer, int scale = 1);

// Empty when the survey saw `expected` drops in the drop picture's greys on black, with drops
// on each of the outputs in some shot; else what it saw and where the busiest shot is kept.
// With VELMORA_X11_SCREENSHOTS set, the shot is kept either way.
QString dropMismatch(const DropSurvey &survey, int expected, const QList<QRect> &outputs);
