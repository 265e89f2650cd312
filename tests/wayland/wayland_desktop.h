#pragma once

#include "desktop.h"

#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>

// A headless Wayland compositor of a test's own (sway, GNOME Shell, ...), as the rig's clients,
// steps and checks need it whichever it is.
class WaylandDesktop : public Desktop
{
public:
    struct Output
    {
        QString name;
        // In the layout's logical pixels.
        QRect place;
        int scale = 1;
    };

    // False when the compositor or its outputs did not come up; errorString() says why.
    virtual bool isReady() const = 0;
    virtual QString errorString() const = 0;
    // What the test's own clients (the rig's helpers, screenshot tools) connect with.
    virtual QProcessEnvironment clientEnvironment() const = 0;
    // The outputs as the compositor now has them.
    virtual QList<Output> outputs() const = 0;
    // The rectangle that holds every output.
    QRect layout() const;
    // The size of screenshot(): the layout at the largest output scale.
    QSize pictureSize() const;
    // screenshot() with the cursor, which a compositor may otherwise leave out.
    virtual QImage screenshotWithCursor() const = 0;

    virtual bool isRunning() const = 0;
    // The compositor dies as if it crashed; every client loses its connection.
    virtual void kill() = 0;
    // What the compositor wrote, for failure messages.
    virtual QString log() = 0;
};
