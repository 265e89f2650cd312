#pragma once

class QWindow;

// Hints to the window manager that Qt does not write itself.
namespace X11WindowHints {

// A fixed dialog frame: a border and a title bar, and the window can be moved but not resized,
// minimized, maximized or closed from the frame. The window manager reads this when the window
// is mapped, so it must come before the first show. Does nothing when not on X11.
void setDialogFrame(QWindow &window);

} // namespace X11WindowHints
