#pragma once

#include <string>

// Whether the file at path can be handed to the dynamic loader: a regular file (or a link to
// one), a shared library in the ELF format of this very program (its class, byte order and
// machine), and whole, every header and loaded segment within the file. The loader itself maps
// what the headers name without looking: a file cut short then ends the process with SIGBUS
// when it touches the missing part, and a pipe holds it for good. Empty when the file will do,
// else why not, in words.
std::string whyNoSharedLibrary(const std::string &path);
