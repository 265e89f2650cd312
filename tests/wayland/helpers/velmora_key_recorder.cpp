// A window for the tests that tells what input reaches it (key_recorder.h); with
// --inhibit-idle, it holds an idle inhibitor while it shows.
#include "key_recorder.h"

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    KeyRecorder recorder(argc > 1 && std::strcmp(argv[1], "--inhibit-idle") == 0);
    if (!recorder.error().empty()) {
        std::fprintf(stderr, "%s\n", recorder.error().c_str());
        return 1;
    }
    return recorder.run();
}
