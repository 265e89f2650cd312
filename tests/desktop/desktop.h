#pragma once

#include "test_user.h"

#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>

#include <optional>

// One of the tests' private desktops, as the program run on it sees it: a virtual X server or a
// headless Wayland compositor. It starts with the object, which says whether it came up, and
// stops with it; kill() ends it early, as a crash would.
class Desktop
{
public:
    struct Output
    {
        QString name;
        // In the layout's logical pixels.
        QRect place;
        double scale = 1;
    };

    virtual ~Desktop() = default;

    // False when it did not come up; errorString() says why.
    virtual bool isReady() const = 0;
    virtual QString errorString() const = 0;

    // The variables that put a program on this desktop, over the test's own environment, from
    // which VelmoraRun first takes every variable that names a desktop.
    virtual QProcessEnvironment programEnvironment() const = 0;
    // The session's runtime directory, which its programs share; empty when each run is to have
    // one of its own.
    virtual QString sessionRuntimeDirectory() const { return {}; }
    // The user whose session it is, when programs must run as another user than the test's.
    virtual std::optional<TestUser> sessionUser() const { return std::nullopt; }

    // The outputs as the desktop has them now.
    virtual QList<Output> outputs() const = 0;
    // Everything the desktop shows, as one picture (null on failure).
    virtual QImage screenshot() const = 0;

    // The desktop dies as if it crashed; every client loses its connection.
    virtual void kill() = 0;
};
