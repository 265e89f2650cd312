#pragma once

#include <string_view>

// The standard streams as a launcher may hand them over: closed, a pipe that nobody reads any
// more, or one that nobody empties.
//
// Opens whichever of descriptors 0, 1 and 2 is closed on /dev/null, so that no descriptor the
// program makes takes a standard stream's number and gets what is written there, and keeps a
// write to a broken pipe from ending the process. Comes before the program makes any
// descriptor of its own.
void guardStandardStreams();

// Writes line and a line end to standard error unless that would block: then, or when the
// write fails, the line is lost and the program goes on as it would have.
void writeErrorLine(std::string_view line);
