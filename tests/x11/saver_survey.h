#pragma once

#include "drop_census.h"

class VelmoraRun;
class VirtualDisplay;

// How many drops the saver shows, as far as screenshots can tell. `run` must be showing the
// saver with the pointer parked, as startSaver (saver_steps.h) leaves it.
//
// Two drops of the same speed can come to cover each other for good, so a run may look a drop
// short however long it is watched. A run that shows fewer than `expected` drops is therefore
// ended with a click and started again with "/S", for a fresh scatter, up to `attempts` runs in
// all; the last one is left running. Every shot of every run counts: mostDrops is the most
// seen in any one shot, foreignPixels the sum over all of them.
DropSurvey surveySaver(const VirtualDisplay &display, VelmoraRun &run, int expected,
                       int attempts = 3);

// Empty when the saver that `run` shows, surveyed as above, shows `expected` drops in the drop
// picture's greys on black; else what it showed and where the busiest shot is kept. With
// VELMORA_X11_SCREENSHOTS set, the shot is kept either way.
QString dropMismatch(const VirtualDisplay &display, VelmoraRun &run, int expected);
