#include "wayland_desktop.h"

QRect WaylandDesktop::layout() const
{
    QRect all;
    for (const Output &output : outputs())
        all |= output.place;
    return all;
}

QSize WaylandDesktop::pictureSize() const
{
    QRect all;
    int scale = 1;
    for (const Output &output : outputs()) {
        all |= output.place;
        scale = qMax(scale, output.scale);
    }
    return all.size() * scale;
}
