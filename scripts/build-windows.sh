#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64, installing the compiler when it is missing,
# and leaves it in build-windows/velmora.scr.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --windows
cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build-windows --parallel "$(nproc)"
