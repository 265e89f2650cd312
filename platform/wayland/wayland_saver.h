#pragma once

#include <optional>

struct StartUp;

// The program in a Wayland session: when WAYLAND_DISPLAY (or WAYLAND_SOCKET, from a compositor
// that started us) leads to a compositor that answers and no screen-saver daemon hosts the
// saver, runs the whole program there, with Qt Widgets loaded only for the setup dialog and the
// message box, and returns its exit status. Nothing otherwise, and nothing has happened: the X11
// front end is to run.
std::optional<int> runOnWayland(int &argc, char **argv, const StartUp &startUp);
