/*
 * Builds a test's display, session, user and run in the header's order, since later members use
 * earlier ones.
 */
#include "wine_rig.h"

WineRig::WineRig(QSize screen, const QString &folder)
    : display(screen)
    , user(display.name())
    , run(display, session, folder)
{ }

bool WineRig::isReady() const
{
    return display.isReady() && session.isReady() && run.isReady();
}

QString WineRig::errorString() const
{
    return display.errorString() + session.errorString() + user.lastError();
}
