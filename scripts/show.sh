#!/usr/bin/env bash
# Installs what building and showing the saver needs, builds the programs alone (no tests) into
# build-show/, and shows the saver. On a desktop it runs full screen until a click or a mouse
# move; without a display it runs in a virtual X server for a few seconds, and a screenshot of the
# saver, taken while it still runs, is saved and its drops counted.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --show
bash scripts/build.sh build-show -DBUILD_TESTING=OFF
binary=$PWD/build-show/velmora

# A Wayland desktop gets the Wayland saver, an X11 one the X11 saver.
if [ -n "${WAYLAND_DISPLAY:-}" ] || { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }; then
    exec "$binary" /S
fi

cmake --build build-show --parallel "$(nproc)" --target velmora_count_drops >/dev/null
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
"$binary" /S 2>"$work/velmora.log" &
saver=$!

# The saver is running and its own window shows: a top-level window of its class that carries
# its process id and is viewable.
saver_shows() {
    kill -0 "$saver" 2>/dev/null || return 1
    local window
    for window in $(xwininfo -root -children | awk '/\("velmora" "Velmora"\)/ { print $1 }'); do
        xprop -id "$window" _NET_WM_PID | grep -qx "_NET_WM_PID(CARDINAL) = $saver" \
            && xwininfo -id "$window" | grep -q 'Map State: IsViewable' && return 0
    done
    return 1
}
stopped() {
    echo "The saver is not showing, so no screenshot was taken." >&2
    if ! kill -0 "$saver" 2>/dev/null; then
        status=0
        wait "$saver" || status=$?
        echo "It ended with status $status; it said:" >&2
        cat "$work/velmora.log" >&2
    fi
    exit 1
}

for _ in $(seq 100); do saver_shows && break; sleep 0.1; done
# A few seconds of falling before the picture.
sleep 3
saver_shows || stopped
import -window root "$work/velmora.png"
saver_shows || stopped
drops=$(build-show/tests/common/velmora_count_drops "$work/velmora.png")
echo "Screenshot of the running saver, showing $drops drops (one cut by an edge counts too):"
echo "$work/velmora.png"
