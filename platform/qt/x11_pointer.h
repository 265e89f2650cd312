#pragma once

#include <QPoint>

#include <optional>

// The pointer in the X server's own pixels. Qt's QCursor works in scaled pixels and rounds, so
// under high-DPI scaling a position read and written back through it can move by a pixel.
namespace X11Pointer {

// Empty when the program does not run on X11.
std::optional<QPoint> position();
// Returns once the server has applied the move; false when not on X11.
bool moveTo(QPoint position);

} // namespace X11Pointer
