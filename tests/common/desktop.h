#pragma once

#include "test_user.h"

#include <QImage>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

// One of the tests' private desktops, as the program run on it sees it: a virtual X server or a
// headless Wayland compositor.
class Desktop
{
public:
    virtual ~Desktop() = default;

    // The variables that put a program on this desktop, over the test's own environment, from
    // which VelmoraRun first takes every variable that names a desktop.
    virtual QProcessEnvironment programEnvironment() const = 0;
    // The session's runtime directory, which its programs share; empty when each run is to have
    // one of its own.
    virtual QString sessionRuntimeDirectory() const { return {}; }
    // The user whose session it is, when programs must run as another user than the test's.
    virtual std::optional<TestUser> sessionUser() const { return std::nullopt; }
    // Everything the desktop shows, as one picture (null on failure).
    virtual QImage screenshot() const = 0;
};
