#pragma once

struct StartUp;

// The program on an X server through xcb, Qt Widgets loaded only for the setup dialog and the
// message box; returns the exit status.
int runOnX11(int &argc, char **argv, const StartUp &startUp);
