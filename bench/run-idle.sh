#!/usr/bin/env bash
# Builds velmora-idle, the saver and the idle probe, and measures what the launcher costs while
# it waits and how soon the saver follows the idle notification. Arguments go to
# bench/idle_bench.py: --seconds S (60), --rounds N (3), --delays N (9).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --bench
bash scripts/build.sh build-bench -DVELMORA_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
python3 bench/idle_bench.py --build build-bench "$@"
