#!/usr/bin/env bash
# Sets everything up and shows the saver. On a desktop it runs full screen until a click or a
# mouse move; without a display it runs in a virtual X server for a few seconds and saves a
# screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
binary=$PWD/build/velmora

# A Wayland desktop gets the Wayland saver, an X11 one the X11 saver.
if [ -n "${WAYLAND_DISPLAY:-}" ] || { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }; then
    exec "$binary" /S
fi

work=$(mktemp -d)
# The saver first: an X server that went before it would leave it to report the loss.
trap 'kill "${saver:-}" 2>/dev/null && wait "${saver:-}" 2>/dev/null; kill "${server:-}" 2>/dev/null || true' EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$work/display")
export XDG_RUNTIME_DIR=$work
chmod 700 "$work"
"$binary" /S &
saver=$!
sleep 3
import -window root "$work/velmora.png"
echo "Screenshot of the running saver: $work/velmora.png"
