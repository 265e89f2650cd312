#pragma once

#include "deadlines.h"
#include "desktop_user.h"

#include <QList>
#include <QPoint>
#include <QString>

#include <optional>

class VelmoraRun;
class VirtualDisplay;
class Xdotool;

// Moves the pointer and waits until the server reports it there.
bool placePointer(Xdotool &user, QPoint at);

// Starts "/S" with the pointer at `from` and waits until the saver has parked it.
bool startSaver(VirtualDisplay &display, Xdotool &user, VelmoraRun &run, QPoint from);
// The same, and empty once the saver has parked the pointer, else which step failed and how.
QString startFailure(VirtualDisplay &display, Xdotool &user, VelmoraRun &run, QPoint from);

// The saver's own window, once it shows.
std::optional<quint32> saverWindow(Xdotool &user, const VelmoraRun &run);
// Whether the window shows above every other.
bool showsOnTop(const VirtualDisplay &display, quint32 window);

// Clicks the button (or turns the wheel by the steps, where given) until the program ends and
// returns how many clicks that took, or 0 when it is still running after a few. A click that lands
// on a drop is ignored, as the saver means it to be, and now and then a drop passes the corner
// where the pointer is parked.
int clicksToEnd(Xdotool &user, VelmoraRun &run, int button = DesktopUser::LeftButton,
                QPoint wheel = {});

// One start of "/S" with the pointer at `from`, ended by clicks of the button or steps of the
// wheel: empty when it ended with status 0 and put the pointer back where it was, else what went
// wrong.
QString clickEndsAndRestores(VirtualDisplay &display, Xdotool &user, VelmoraRun &run, QPoint from,
                             int button, QPoint wheel = {});

// The buttons that a round of clicks takes in turn.
inline const QList<int> EveryButton {DesktopUser::LeftButton, DesktopUser::MiddleButton,
                                     DesktopUser::RightButton};
