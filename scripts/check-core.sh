#!/usr/bin/env bash
# Checks that the program's logic stands on the C++ standard library alone: no file of the core
# includes a header from anywhere else, and the core builds with a compiler that has no Qt, the
# mingw-w64 cross compiler, into build-core/.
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

cmake -S . -B build-core -DVELMORA_QT=OFF -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-core --parallel "$(nproc)"
