// A window for the tests that tells what input reaches it (key_recorder.h).
#include "key_recorder.h"

#include <cstdio>

int main()
{
    KeyRecorder recorder;
    if (!recorder.error().empty()) {
        std::fprintf(stderr, "%s\n", recorder.error().c_str());
        return 1;
    }
    return recorder.run();
}
