#!/usr/bin/env bash
# Checks that the program's logic stands on the C++ standard library alone: no file of the core
# includes a header from anywhere else, and the core builds alone with a compiler that has no Qt,
# the mingw-w64 cross compiler, in build-windows/, where scripts/build-windows.sh then builds the
# Windows program on it.
set -euo pipefail
cd "$(dirname "$0")/.."

standard=" algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono
    cinttypes climits cmath compare concepts cstddef cstdint cstdio cstdlib cstring ctime
    deque exception filesystem format functional initializer_list iomanip ios iosfwd iostream
    istream iterator limits list locale map memory new numbers numeric optional ostream queue
    random ranges ratio set source_location span sstream stack stdexcept string string_view
    system_error tuple type_traits typeinfo unordered_map unordered_set utility variant vector"
standard=" $(echo $standard) "
foreign=$(grep -Hn '#include <' startup/*.* display/*.* settings/*.* setup/*.* platform/*.h \
    | while IFS= read -r line; do
        header=${line#*<}
        header=${header%%>*}
        [[ $standard == *" $header "* ]] || echo "$line"
    done)
if [ -n "$foreign" ]; then
    echo "The core includes headers beyond the C++ standard library:" >&2
    echo "$foreign" >&2
    exit 1
fi

cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build-windows --target velmora_core --parallel "$(nproc)"
