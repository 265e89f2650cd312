/*
 * Starts programs through posix_spawn with an empty signal mask, and opens a pidfd on a process so
 * that its end can be polled for.
 */
#include "spawned_process.h"

#include <csignal>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char **environ;

int spawnProgram(pid_t *pid, const char *program, char *const arguments[], bool search)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The mask set above takes effect only with this flag; without it the child would inherit the
    // caller's mask.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int failed = search
            ? ::posix_spawnp(pid, program, nullptr, &attributes, arguments, environ)
            : ::posix_spawn(pid, program, nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    return failed;
}

int openProcessDescriptor(pid_t pid)
{
    // Through syscall: glibc 2.36's header declares pidfd_open without C linkage for C++.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
