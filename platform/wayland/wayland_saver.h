#pragma once

#include <optional>

struct StartUp;

// True when WAYLAND_DISPLAY (or WAYLAND_SOCKET, from a compositor that started us) leads to a
// compositor that answers.
bool waylandSessionAnswers();

// The saver on Wayland: when the start-up asks for a saver that covers the screens itself and
// the session's compositor answers, runs the whole program there and returns its exit status.
// Nothing otherwise, and nothing has happened: another front end is to run.
std::optional<int> runWaylandSaver(const StartUp &startUp);
