#pragma once

#include <xcb/xcb.h>

#include <optional>

// The Xft.dpi resource that desktops set to scale their programs, from the resource database on
// the server (the RESOURCE_MANAGER property that xrdb writes), as Qt and GTK read it; empty when
// it is not set or no number.
std::optional<double> xftDpi(xcb_connection_t *connection);
