#!/usr/bin/env bash
# Builds the saver, its Windows build, the floor program and the benchmark's probes, and measures
# what the saver costs while it runs, the Windows build under Wine and the Wayland front end in a
# headless sway beside it. Arguments go to bench/measure.py: --pairs N, --soak [--minutes M],
# --json, --also NAME=BINARY, --also-windows NAME=SCR.
# The floor's source is ../shared/bench/floor.c beside this checkout unless FLOOR_SOURCE names it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --bench
bash scripts/build.sh build-bench -DVELMORA_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
bash scripts/build-windows.sh >/dev/null
floor_source=${FLOOR_SOURCE:-../shared/bench/floor.c}
[ -f "$floor_source" ] || { echo "bench: $floor_source is missing" >&2; exit 1; }
cc -O2 "$floor_source" -lxcb -o build-bench/bench/floor
python3 bench/measure.py --build build-bench --floor build-bench/bench/floor \
    --windows build-windows/velmora.scr "$@"
