// Preloaded into the program under test: every flock() waits a while before it locks, so that
// a test can send a signal between the making of a lock file and its locking, a stretch that is
// otherwise a few microseconds long.
#include <cerrno>
#include <ctime>
#include <dlfcn.h>

extern "C" int flock(int descriptor, int operation)
{
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    timespec pause {0, 300'000'000};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) { }
    return real(descriptor, operation);
}
