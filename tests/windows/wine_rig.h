#pragma once

#include "virtual_display.h"
#include "wine_run.h"
#include "wine_session.h"
#include "xdotool.h"

#include <QSize>
#include <QString>

// What each Windows test stands on: an X server, a Windows session and a user of its own, and a
// run of the program in them. The run ends first, then the session, then the server.
class WineRig
{
public:
    // The program's copy goes into a folder of that name when one is given.
    explicit WineRig(QSize screen = {800, 600}, const QString &folder = {});

    bool isReady() const;
    // Why the rig is not ready, or what the user's last action or the session's last program
    // said.
    QString errorString() const;

    VirtualDisplay display;
    WineSession session;
    Xdotool user;
    WineRun run;
};
