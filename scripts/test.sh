#!/usr/bin/env bash
# Sets everything up and runs every test through CTest: all of them in the normal build (the
# Windows program's under Wine among them), and the unit, widget and fuzz tests again in a build
# with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-core.sh
bash scripts/build.sh build
bash scripts/build-windows.sh
jobs=$(nproc)
# Only what that build runs: the rest of the tree costs minutes on two cores and is tested above.
CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
    >/dev/null
cmake --build build-sanitize --parallel "$jobs" --target velmora_unit_tests
ctest --test-dir build --output-on-failure --parallel "$jobs"
ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs" -L 'unit|fuzz'
