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
rm -rf "$prefix"
# No installer may ask anything: Mono and Gecko are not wanted.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
# Without a display: no window of wineboot's must land on a test's server.
unset DISPLAY
"$wine" wineboot --init
"$wineserver" --wait
test -f "$prefix/system.reg"
