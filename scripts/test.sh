#!/usr/bin/env bash
# Sets everything up and runs every test through CTest: all of them in the normal build (the
# Windows program's under Wine among them), and the unit, widget and fuzz tests again in a build
# with AddressSanitizer and UBSan. Every stage runs even when one before it failed; the status is
# the worst of theirs, and each CTest run's closing lines are repeated at the end.
set -uo pipefail
cd "$(dirname "$0")/.."

missing=$(bash scripts/install-deps.sh --missing)
echo "This installs and makes on the machine:"
echo "- the Debian packages of the test set that are missing, and what they pull in (some 860"
echo "  packages from a bare Debian 12): ${missing:-none}"
if [ "$(id -u)" -eq 0 ]; then
    echo "- the user velmora-test, with a home in /home, when missing; the tests run the programs"
    echo "  that refuse root (XScreenSaver's, sway, KWin, GNOME Shell, phoc and their clients) as it"
fi
echo "- the folder /run/systemd/seats, empty, where GNOME Shell looks for logind's seats"
echo

worst=0
summaries=$(mktemp -d)
trap 'rm -rf "$summaries"' EXIT
record() {
    local status=$1
    shift
    if [ "$status" -ne 0 ]; then
        echo "test.sh: '$*' failed with status $status" >&2
        [ "$status" -gt "$worst" ] && worst=$status
    fi
}
stage() {
    local status=0
    "$@" || status=$?
    record "$status" "$@"
}
# Its output as it comes, and kept, so that the closing lines can be shown again at the end.
ctest_stage() {
    local name=$1
    shift
    ctest "$@" 2>&1 | tee "$summaries/$name"
    record "${PIPESTATUS[0]}" ctest "$@"
}

jobs=$(nproc)
stage bash scripts/install-deps.sh
stage bash scripts/check-core.sh
stage bash scripts/build.sh build -DBUILD_TESTING=ON
stage bash scripts/build-windows.sh
# Only what that build runs: the rest of the tree costs minutes on two cores and is tested above.
stage env CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug \
    -DVELMORA_SANITIZE=ON -DBUILD_TESTING=ON >/dev/null
stage cmake --build build-sanitize --parallel "$jobs" --target velmora_unit_tests
ctest_stage build --test-dir build --output-on-failure --parallel "$jobs"
ctest_stage build-sanitize --test-dir build-sanitize --output-on-failure --parallel "$jobs" \
    -L 'unit|fuzz'

for name in build build-sanitize; do
    echo
    echo "ctest in $name:"
    sed -n '/tests passed, .* tests failed out of/,$p' "$summaries/$name"
done
exit "$worst"
