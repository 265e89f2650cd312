#pragma once

#include "drop_census.h"

class VelmoraRun;
class VirtualDisplay;

// How many drops the saver shows, as surveyRestarting (drop_census.h) tells, restarting with a
// click and "/S". `run` must be showing the saver with the pointer parked, as startSaver
// (saver_steps.h) leaves it.
DropSurvey surveySaver(const VirtualDisplay &display, VelmoraRun &run, int expected,
                       int attempts = 3);

// Empty when the saver that `run` shows, surveyed as above, shows `expected` drops in the drop
// picture's greys on black; else what it showed and where the busiest shot is kept. With
// VELMORA_X11_SCREENSHOTS set, the shot is kept either way.
QString dropMismatch(const VirtualDisplay &display, VelmoraRun &run, int expected);
