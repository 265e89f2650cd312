#!/usr/bin/env bash
# Makes the Wine prefix that every Windows test copies: once per test run, since making one
# takes seconds and copying it a fraction of one. Fails, rather than letting the tests skip,
# when Wine is missing.
#     make_wine_prefix.sh PREFIX WINE WINESERVER
set -euo pipefail
prefix=$1 wine=$2 wineserver=$3
for program in "$wine" "$wineserver"; do
    if ! [ -x "$program" ]; then
        echo "Wine is not installed ($program); scripts/install-deps.sh installs it" >&2
        exit 1
    fi
done
# Tests of another run in this build (a label run beside the whole suite) may be copying the
# prefix right now: one taken away or half made under them leaves a copy in which Wine cannot
# even load kernel32.dll. So each prefix is made whole in a folder of its own beside PREFIX, and
# PREFIX is a link that is turned to the new one in one step; a test copies the folder the link
# led to when it looked. Folders that no test can still be copying go.
parent=$(dirname "$prefix") name=$(basename "$prefix")
mkdir -p "$parent"
# Where an earlier version of this script left a folder in the link's place.
[ -L "$prefix" ] || rm -rf "$prefix"
find "$parent" -maxdepth 1 -name "$name.*" -type d -mmin +10 -exec rm -rf {} +
made=$(mktemp -d "$parent/$name.XXXXXX")
# No installer may ask anything: Mono and Gecko are not wanted.
export WINEPREFIX=$made WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
# Without a display: no window of wineboot's must land on a test's server.
unset DISPLAY
"$wine" wineboot --init
"$wineserver" --wait
test -f "$made/system.reg"
ln -sfn "$(basename "$made")" "$made.link"
mv -T "$made.link" "$prefix"
