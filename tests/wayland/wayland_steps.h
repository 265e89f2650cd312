#pragma once

#include "drop_census.h"

#include <QRect>
#include <QString>

class WaylandDesktop;
class VelmoraRun;
class DesktopUser;

// True once every output shows black and drops alone: the saver covers them all.
bool waitForCover(const WaylandDesktop &desktop, int milliseconds);

// Starts "/S" and waits until the saver covers every output.
bool startSaver(const WaylandDesktop &desktop, VelmoraRun &run);

// True once one click has ended the run, whose status is then to be read.
bool clickToEnd(DesktopUser &user, VelmoraRun &run);

// The drops that the saver `run` shows, as surveyRestarting (drop_census.h) tells, restarting it
// with a click and "/S". The saver must be up, as startSaver leaves it.
DropSurvey surveySaver(const WaylandDesktop &desktop, DesktopUser &user, VelmoraRun &run,
                       int expected);

// Empty when the survey saw `expected` drops in the drop picture's greys on black, with drops
// on each of the outputs in the busiest shot; else what it saw and where that shot is kept.
// With VELMORA_X11_SCREENSHOTS set, the shot is kept either way.
QString dropMismatch(const DropSurvey &survey, int expected, const QList<QRect> &outputs);
