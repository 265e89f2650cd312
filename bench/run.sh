#!/usr/bin/env bash
# Builds the saver, its Windows build, the floor program (floor.cpp) and the benchmark's probes,
# and measures what the saver costs while it runs, the Windows build under Wine and the Wayland
# front end in a headless sway beside it. Arguments go to bench/measure.py: --pairs N, --soak [--minutes M],
# --json, --also NAME=BINARY, --also-windows NAME=SCR.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --bench
bash scripts/build.sh build-bench -DVELMORA_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
bash scripts/build-windows.sh >/dev/null
python3 bench/measure.py --build build-bench --floor build-bench/bench/floor \
    --windows build-windows/velmora.scr "$@"
