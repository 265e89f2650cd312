#pragma once

#include <sys/types.h>

// Starts a program with no signal blocked, whatever the launcher's own mask, as a program
// started from a shell has; those the launcher catches are back to their defaults after exec.
// `search` looks the program up in PATH. Returns 0 or the error number.
int spawnProgram(pid_t *pid, const char *program, char *const arguments[], bool search);

// A descriptor that becomes readable once the process has ended, or -1 with errno set.
int openProcessDescriptor(pid_t pid);
