#pragma once

#include "velmora_run.h"

class VirtualDisplay;
class WineSession;

// One run of the Windows program under Wine, in the given session, on a virtual display; as a
// VelmoraRun otherwise: a copy of the program in a directory of its own, the settings file
// beside it, started again once it has ended. The copy goes into a folder of that name when one
// is given.
class WineRun : public VelmoraRun
{
public:
    WineRun(const VirtualDisplay &display, const WineSession &session, const QString &folder = {});
};
