#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <string_view>

// The Xft.dpi resource that desktops set to scale their programs, from the resource database on
// the server (the RESOURCE_MANAGER property that xrdb writes), as Qt reads it: the last line
// that sets `Xft.dpi` itself, by that name; empty when none does or its value is no number.
std::optional<double> xftDpi(xcb_connection_t *connection);
// The same without waiting: the question, and what its answer (as xcb_poll_for_reply gives it,
// freed here) says.
unsigned int askXftDpi(xcb_connection_t *connection);
std::optional<double> xftDpiInAnswer(void *answer);

// The same, from the database's text.
std::optional<double> xftDpiIn(std::string_view resources);
